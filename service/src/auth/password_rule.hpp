#pragma once
// The one rule for new passwords, shared by the reset and by the
// administrators' user form, so both tell users the same thing.

#include <cstddef>
#include <string_view>

namespace mervana::service {

inline constexpr std::size_t kMinPasswordCharacters = 8;

// 422 when the password is too short. subject opens the refusal ("A senha",
// "A nova senha") so it names the field the user is looking at.
void requireLongEnoughPassword(std::string_view password, std::string_view subject);

}  // namespace mervana::service
