#include "service/src/contacts/document_number.hpp"

#include <algorithm>
#include <array>

namespace mervana::service {
namespace {

// Separators typed between the digits; anything else (a letter) makes the
// document invalid rather than being quietly dropped.
bool onlyDigitsAndSeparators(std::string_view typed) {
    return std::all_of(typed.begin(), typed.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '/' || c == ' ';
    });
}

bool allSame(const std::string& digits) {
    return std::all_of(digits.begin(), digits.end(), [&](char c) { return c == digits.front(); });
}

// The check digit of the first `count` digits weighed by `weights`: the
// remainder of the sum by 11; below 2 gives 0, otherwise 11 minus it.
int checkDigit(const std::string& digits, std::size_t count, const int* weights) {
    int sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += (digits[i] - '0') * weights[i];
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

bool checked(std::string_view typed, std::size_t length, const int* first, const int* second) {
    if (!onlyDigitsAndSeparators(typed)) return false;
    const std::string digits = documentDigits(typed);
    if (digits.size() != length || allSame(digits)) return false;
    return checkDigit(digits, length - 2, first) == digits[length - 2] - '0' &&
           checkDigit(digits, length - 1, second) == digits[length - 1] - '0';
}

}  // namespace

std::string documentDigits(std::string_view typed) {
    std::string digits;
    for (const char c : typed)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

bool validCpf(std::string_view typed) {
    // The first check digit weighs the nine digits 10 down to 2; the second
    // the ten digits (the first check digit included) 11 down to 2.
    static constexpr std::array<int, 10> kFirst = {10, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr std::array<int, 10> kSecond = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    return checked(typed, 11, kFirst.data(), kSecond.data());
}

bool validCnpj(std::string_view typed) {
    // Weights 5..2 then 9..2 for the first; 6..2 then 9..2 for the second.
    static constexpr std::array<int, 13> kFirst = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr std::array<int, 13> kSecond = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    return checked(typed, 14, kFirst.data(), kSecond.data());
}

}  // namespace mervana::service
