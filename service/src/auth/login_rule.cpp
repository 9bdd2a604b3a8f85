/*
 * Reads a login through requiredText, which refuses a missing or blank one first, then refuses one
 * above 254 characters; exactly 254 passes.
 */
#include "service/src/auth/login_rule.hpp"

#include "service/src/core/fields.hpp"

namespace mervana::service {

std::string requiredLogin(const nlohmann::json& body, const char* key, const char* label) {
    std::string login = requiredText(body, key, label);
    if (characterCount(login) > kMaxLoginCharacters)
        throw ApiError(422, "O usuário (login) deve ter no máximo " + std::to_string(kMaxLoginCharacters) +
                                " caracteres.");
    return login;
}

}  // namespace mervana::service
