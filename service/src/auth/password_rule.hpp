#pragma once
// The one rule for new passwords, shared by the reset and by the
// administrators' user form, so both tell users the same thing.

#include <cstddef>
#include <string_view>

namespace mervana::service {

inline constexpr std::size_t kMinPasswordCharacters = 8;

// Characters, not bytes: the rule is told to users in characters, and
// accented letters take more than one byte in UTF-8.
std::size_t characterCount(std::string_view text);

bool longEnoughPassword(std::string_view password);

}  // namespace mervana::service
