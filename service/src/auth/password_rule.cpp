/*
 * Refuses a new password below 8 characters with a 422 that starts with the caller's subject: "A
 * nova senha deve ter pelo menos 8 caracteres."
 */
#include "service/src/auth/password_rule.hpp"

#include "service/src/core/api_error.hpp"
#include "service/src/core/fields.hpp"

#include <string>

namespace mervana::service {

void requireLongEnoughPassword(std::string_view password, std::string_view subject) {
    if (characterCount(password) >= kMinPasswordCharacters) return;
    throw ApiError(422, std::string(subject) + " deve ter pelo menos " + std::to_string(kMinPasswordCharacters) +
                            " caracteres.");
}

}  // namespace mervana::service
