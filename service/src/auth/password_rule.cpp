#include "service/src/auth/password_rule.hpp"

#include "service/src/core/fields.hpp"

namespace mervana::service {

bool longEnoughPassword(std::string_view password) { return characterCount(password) >= kMinPasswordCharacters; }

}  // namespace mervana::service
