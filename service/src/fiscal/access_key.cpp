/*
 * Validates an access key and splits it into its parts by fixed offsets. readAccessKey gathers the
 * digits, has accessKeyCheckDigit confirm the last one, and only then slices the text and tests
 * state, month and model. The first problem found is returned as text for the user instead of
 * being thrown; with a key present that text is empty.
 */
#include "service/src/fiscal/access_key.hpp"

#include <array>
#include <cctype>

namespace mervana::service {
namespace {

// The IBGE codes of the 27 states.
constexpr std::array<int, 27> kStates = {11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24, 25, 26, 27,
                                         28, 29, 31, 32, 33, 35, 41, 42, 43, 50, 51, 52, 53};

// Expects digits only and does not check for overflow: the slices passed here have at most 3
// digits, while the nine-digit number is read with stoll.
int number(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

}  // namespace

int accessKeyCheckDigit(std::string_view first43) {
    int sum = 0;
    int weight = 2;
    // For "12" the sum is 2*2 + 1*3 = 7, the remainder 7 and the check digit 11 - 7 = 4.
    for (auto it = first43.rbegin(); it != first43.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int remainder = sum % 11;
    return remainder < 2 ? 0 : 11 - remainder;
}

AccessKeyReading readAccessKey(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else if (c != ' ') {
            return {std::nullopt, "A chave de acesso deve ter apenas dígitos."};
        }
        // Stops at the 45th digit, since nothing after it can make the key valid; the length test
        // below then refuses it.
        if (digits.size() > 44) break;
    }
    if (digits.size() != 44) return {std::nullopt, "A chave de acesso deve ter 44 dígitos."};
    const std::string_view all(digits);
    const int expected = accessKeyCheckDigit(all.substr(0, 43));
    if (all[43] - '0' != expected)
        return {std::nullopt, "O dígito verificador da chave de acesso não confere: a chave " + digits +
                                  " deveria terminar em " + std::to_string(expected) + "."};
    AccessKey key;
    key.digits = digits;
    key.state = number(all.substr(0, 2));
    key.year = 2000 + number(all.substr(2, 2));
    key.month = number(all.substr(4, 2));
    key.issuerDocument = digits.substr(6, 14);
    key.model = number(all.substr(20, 2));
    key.series = number(all.substr(22, 3));
    key.number = std::stoll(digits.substr(25, 9));
    key.emissionType = number(all.substr(34, 1));
    bool knownState = false;
    for (int s : kStates) knownState = knownState || s == key.state;
    if (!knownState) return {std::nullopt, "A chave de acesso traz um código de UF inexistente: " + digits.substr(0, 2) + "."};
    if (key.month < 1 || key.month > 12)
        return {std::nullopt, "A chave de acesso traz um mês de emissão inválido: " + digits.substr(4, 2) + "."};
    if (key.model != 55 && key.model != 65)
        return {std::nullopt, "A chave de acesso traz um modelo de documento desconhecido: " + digits.substr(20, 2) + "."};
    return {key, ""};
}

}  // namespace mervana::service
