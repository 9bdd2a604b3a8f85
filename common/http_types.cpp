/*
 * Looks up, replaces and rewrites the text parts of HTTP messages. The header helpers match names
 * through iequals and scan the list from the front, so repeated names stay separate entries until
 * setHeader collapses them. A target has to be split before it is decoded, since a decoded %3F
 * would look like the start of a query.
 */
#include "common/http_types.hpp"

#include "common/json_writer.hpp"

#include <algorithm>
#include <cctype>

namespace mervana::http {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char from 0x80 up may
               // hold, hence the cast.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string_view> bearerToken(std::string_view authorization) {
    // The scheme and its space take 7 characters, so "Bearer " alone is refused. The result is a
    // view into the argument, whose storage must outlive it.
    if (authorization.size() <= 7 || !iequals(authorization.substr(0, 7), "bearer ")) return std::nullopt;
    return authorization.substr(7);
}

std::optional<std::string> firstValue(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (iequals(key, name)) return value;
    return std::nullopt;
}

std::vector<std::string> allValues(const Headers& headers, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers)
        if (iequals(key, name)) values.push_back(value);
    return values;
}

void setHeader(Headers& headers, std::string_view name, std::string value) {
    // Erasing first leaves exactly one entry for the name, and it moves to the end of the list
    // wherever the old ones stood.
    std::erase_if(headers, [&](const Header& h) { return iequals(h.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
}

std::pair<std::string_view, std::string_view> splitTarget(std::string_view target) {
    const auto q = target.find('?');
    if (q == std::string_view::npos) return {target, {}};
    return {target.substr(0, q), target.substr(q + 1)};
}

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::string> percentDecode(std::string_view escaped) {
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') { out += escaped[i]; continue; }
        // Both digits must exist: in "%4" i + 2 equals the size 2, so it is refused, while "%41"
        // passes and gives 4 * 16 + 1 = 65, an 'A'. A '+' stays a plus.
        if (i + 2 >= escaped.size()) return std::nullopt;
        const int hi = hexValue(escaped[i + 1]), lo = hexValue(escaped[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string escapePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto uc = static_cast<unsigned char>(c);
        // '%' is not in the set, so the path must be decoded: "%20" would become "%2520". '?' and
        // '#' are escaped too and cannot start a query or fragment.
        if (std::isalnum(uc) || std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[uc >> 4];
            out += kHex[uc & 0xF];
        }
    }
    return out;
}

Response jsonDetail(int status, std::string_view detail) {
    Response res;
    res.status = status;
    res.headers.emplace_back("Content-Type", "application/json");
    res.body = "{\"detail\":";
    json::appendString(res.body, detail);
    res.body += '}';
    return res;
}

}  // namespace mervana::http
