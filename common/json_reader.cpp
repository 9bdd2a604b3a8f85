/*
 * Measures the depth of JSON text with a flat scan before parsing it. read calls nestingDepth,
 * which counts the brackets forEachBracket reports, and only text within the limit reaches the
 * recursive parser.
 */
#include "common/json_reader.hpp"

namespace mervana::json {

void forEachBracket(std::string_view text, const std::function<bool(char, std::size_t)>& visit) {
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is passed over, so the quote in \" does not end the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if ((c == '[' || c == '{' || c == ']' || c == '}') && !visit(c, i)) {
            return;
        }
    }
}

int nestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    forEachBracket(text, [&](char c, std::size_t) {
        if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
        } else if (depth > 0) {
            --depth;  // stray closers do not go below zero
        }
        // Stops at the first opener past the limit: with limit 64, the 65th level returns 65 and
        // the rest goes unread.
        return deepest <= limit;
    });
    return deepest;
}

std::optional<nlohmann::json> read(std::string_view text, ReadError* error, int maxDepth) {
    const auto fail = [&](ReadError why) -> std::optional<nlohmann::json> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (nestingDepth(text, maxDepth) > maxDepth) return fail(ReadError::TooDeep);
    // The final false turns exceptions off, so malformed text yields a discarded value.
    auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return fail(ReadError::NotJson);
    if (error) *error = ReadError::None;
    return doc;
}

}  // namespace mervana::json
