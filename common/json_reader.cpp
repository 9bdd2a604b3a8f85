#include "common/json_reader.hpp"

namespace mervana::json {

int nestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest && (deepest = depth) > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::optional<nlohmann::json> read(std::string_view text, ReadError* error, int maxDepth) {
    const auto fail = [&](ReadError why) -> std::optional<nlohmann::json> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (nestingDepth(text, maxDepth) > maxDepth) return fail(ReadError::TooDeep);
    auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return fail(ReadError::NotJson);
    if (error) *error = ReadError::None;
    return doc;
}

}  // namespace mervana::json
