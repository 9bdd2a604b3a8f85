#pragma once
// The one rule for new passwords, shared by the reset and by the
// administrators' user form, so both tell users the same thing.

#include <cstddef>
#include <string_view>

namespace mervana::service {

inline constexpr std::size_t kMinPasswordCharacters = 8;

bool longEnoughPassword(std::string_view password);

}  // namespace mervana::service
