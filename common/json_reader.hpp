#pragma once
// JSON reading shared by the agent and the service. The parser and the
// writers walk nested values recursively, so a document nested deeper than
// kMaxDepth is refused before it is parsed: a hostile body of 100,000 opening
// brackets must become a clear refusal, never a stack overflow.

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string_view>

namespace mervana::json {

// Deeper than any document this system writes or reads (a sale is four levels).
inline constexpr int kMaxDepth = 64;

enum class ReadError { None, NotJson, TooDeep };

// Calls visit with each '[', '{', ']' and '}' of text that is not inside a
// string, and its position, in order, until visit returns false.
void forEachBracket(std::string_view text, const std::function<bool(char, std::size_t)>& visit);

// How deeply arrays and objects nest in text, counted up to limit + 1; text
// inside strings does not count. A pass over the bytes without recursion.
int nestingDepth(std::string_view text, int limit = kMaxDepth);

// The parsed document, or nothing with the reason in error (when given).
std::optional<nlohmann::json> read(std::string_view text, ReadError* error = nullptr,
                                   int maxDepth = kMaxDepth);

}  // namespace mervana::json
