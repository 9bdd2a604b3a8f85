#include "service/src/core/text_characters.hpp"

namespace mervana::service {
namespace {

// C0 (tab aside), DEL, C1, the marks left-to-right and right-to-left, the
// embeddings and overrides U+202A..U+202E and the isolates U+2066..U+2069.
bool refused(char32_t c) {
    if (c == U'\t') return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c == 0x200E || c == 0x200F) return true;
    if (c >= 0x202A && c <= 0x202E) return true;
    return c >= 0x2066 && c <= 0x2069;
}

// Decodes one character at `at`, moving past it; nothing when the bytes are
// not well-formed UTF-8 (overlong forms and surrogates included).
std::optional<char32_t> nextCharacter(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80) {
        ++at;
        return first;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2, c = first & 0x1F, least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, c = first & 0x0F, least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, c = first & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (at + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    at += length;
    return c;
}

}  // namespace

std::optional<RefusedCharacter> refusedCharacter(std::string_view text, bool lines) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const auto c = nextCharacter(text, at);
        if (!c) return RefusedCharacter{true, 0};
        if (lines && (*c == U'\n' || (*c == U'\r' && start + 1 < text.size() && text[start + 1] == '\n'))) continue;
        if (refused(*c)) return RefusedCharacter{false, *c};
    }
    return std::nullopt;
}

}  // namespace mervana::service
