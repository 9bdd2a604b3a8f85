#include "service/src/core/file_answer.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace mervana::service {
namespace {

// The next character of UTF-8 text and its length; nothing for a byte that
// does not begin a well-formed sequence (overlong forms and surrogates
// included).
std::optional<std::pair<char32_t, std::size_t>> nextCodePoint(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return std::pair<char32_t, std::size_t>{lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) length = 2, value = lead & 0x1F, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, value = lead & 0x0F, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, value = lead & 0x07, minimum = 0x10000;
    else return std::nullopt;
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return std::pair<char32_t, std::size_t>{value, length};
}

bool breaksHeaderOrPath(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '"' || c == '/' || c == '\\';
}

// The letter without its accent, for the accented Latin-1 letters that
// Portuguese and its neighbours use; 0 for anything else.
char unaccented(char32_t c) {
    static constexpr std::string_view kFrom00C0 =
        "AAAAAA_CEEEEIIIIDNOOOOO_OUUUUY__"   // U+00C0 to U+00DF
        "aaaaaa_ceeeeiiiidnooooo_ouuuuy_y";  // U+00E0 to U+00FF
    return c >= 0xC0 && c <= 0xFF && kFrom00C0[c - 0xC0] != '_' ? kFrom00C0[c - 0xC0] : 0;
}

bool isAttrChar(unsigned char c) {
    static constexpr std::string_view kMarks = "!#$&+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string safeFileName(std::string_view name) {
    std::string out;
    while (!name.empty()) {
        const auto next = nextCodePoint(name);
        if (!next || breaksHeaderOrPath(next->first)) {
            out += '_';
            name.remove_prefix(next ? next->second : 1);
            continue;
        }
        out += name.substr(0, next->second);
        name.remove_prefix(next->second);
    }
    // Leading dots would hide the file on Linux; trailing ones and blanks
    // are dropped by Windows anyway.
    const auto first = out.find_first_not_of(". ");
    if (first == std::string::npos) return "arquivo";
    out.erase(0, first);
    out.erase(out.find_last_not_of(". ") + 1);
    return out;
}

std::string attachmentDisposition(std::string_view fileName) {
    const std::string name = safeFileName(fileName);
    std::string ascii;
    std::string_view rest = name;
    while (!rest.empty()) {
        const auto [c, length] = *nextCodePoint(rest);  // safeFileName left only well-formed UTF-8
        rest.remove_prefix(length);
        // The web client reads filename up to a quote or a semicolon, and some
        // browsers decode %XX in it: both stay in filename* alone.
        if (c == ';' || c == '%') ascii += '_';
        else if (c < 0x80) ascii += static_cast<char>(c);
        else if (const char plain = unaccented(c)) ascii += plain;
        else ascii += '_';
    }
    std::string value = "attachment; filename=\"" + ascii + "\"";
    if (ascii == name) return value;
    static constexpr char kHex[] = "0123456789ABCDEF";
    value += "; filename*=UTF-8''";
    for (const unsigned char c : name) {
        if (isAttrChar(c)) {
            value += static_cast<char>(c);
        } else {
            value += '%';
            value += kHex[c >> 4];
            value += kHex[c & 0x0F];
        }
    }
    return value;
}

http::Response fileResponse(const FileAnswer& file, int status) {
    const bool headerSafe = !file.contentType.empty() &&
                            std::none_of(file.contentType.begin(), file.contentType.end(), [](unsigned char c) {
                                return c < 0x20 || c >= 0x7F;
                            });
    if (!headerSafe) throw std::invalid_argument("tipo de arquivo inválido na resposta: " + file.contentType);
    http::Response res;
    res.status = status;
    res.headers.emplace_back("Content-Type", file.contentType);
    std::string disposition = attachmentDisposition(file.fileName);
    if (file.shownInPage) disposition.replace(0, std::string_view("attachment").size(), "inline");
    res.headers.emplace_back("Content-Disposition", disposition);
    if (!file.cacheControl.empty()) res.headers.emplace_back("Cache-Control", file.cacheControl);
    // The browser keeps to the declared type: an XML or an image is never
    // taken for a page.
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    res.body = file.bytes;
    return res;
}

}  // namespace mervana::service
