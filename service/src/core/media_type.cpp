/*
 * Takes a Content-Type value apart as views, copying only a parameter's value. The media type is
 * what stands before the first semicolon; the parameters after it are walked to the end even once
 * the name is found, so a repeated name or a malformed remainder gives nothing.
 */
#include "service/src/core/media_type.hpp"

#include "common/http_types.hpp"

#include <algorithm>

namespace mervana::service {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool hasMediaType(std::string_view contentType, std::string_view type) {
    return http::iequals(trimmed(contentType.substr(0, contentType.find(';'))), type);
}

std::optional<std::string> mediaTypeParameter(std::string_view contentType, std::string_view name) {
    std::optional<std::string> found;
    // Without a semicolon find gives npos, which substr would throw on; the min turns it into an
    // empty rest.
    auto rest = contentType.substr(std::min(contentType.find(';'), contentType.size()));
    // At the top of each round rest begins with ';', and both branches below leave it so or empty.
    // The remove_prefix that follows relies on this.
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the ';'
        rest = trimmed(rest);
        if (rest.empty()) break;  // a trailing ';' is tolerated
        const auto eq = rest.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const auto key = trimmed(rest.substr(0, eq));
        rest = trimmed(rest.substr(eq + 1));
        std::string value;
        if (rest.starts_with('"')) {
            // A quoted string; a backslash takes the next character as it is.
            std::size_t i = 1;
            for (; i < rest.size() && rest[i] != '"'; ++i) {
                // Skipping the backslash keeps an escaped quote from ending the loop: "a\"b" gives
                // a"b.
                if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
                value += rest[i];
            }
            if (i == rest.size()) return std::nullopt;  // no closing quote
            rest = trimmed(rest.substr(i + 1));
            if (!rest.empty() && rest.front() != ';') return std::nullopt;
        } else {
            const auto end = std::min(rest.find(';'), rest.size());
            value = std::string(trimmed(rest.substr(0, end)));
            rest = rest.substr(end);
        }
        if (http::iequals(key, name)) {
            if (found) return std::nullopt;  // two values: neither can be trusted
            found = std::move(value);
        }
    }
    return found;
}

}  // namespace mervana::service
