#pragma once
// The one bound on logins, shared by sign-in, the password reset and the
// administrators' user form: a login is a user name or an e-mail address, and
// no e-mail address is longer than 254 characters.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace mervana::service {

inline constexpr std::size_t kMaxLoginCharacters = 254;

// The trimmed text of body[key], required (422 naming label when missing or
// blank) and at most kMaxLoginCharacters long (422 otherwise).
std::string requiredLogin(const nlohmann::json& body, const char* key, const char* label);

}  // namespace mervana::service
