#include "service/src/auth/password_rule.hpp"

#include <algorithm>

namespace mervana::service {

std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

bool longEnoughPassword(std::string_view password) { return characterCount(password) >= kMinPasswordCharacters; }

}  // namespace mervana::service
