#pragma once
// Standard Base64 with padding, as stored in the agent's JSON files.

#include <optional>
#include <string>
#include <string_view>

namespace mervana::base64 {

std::string encode(std::string_view bytes);
void appendEncoded(std::string& out, std::string_view bytes);

// Nothing when the text is not canonical padded standard Base64.
std::optional<std::string> decode(std::string_view text);

}  // namespace mervana::base64
