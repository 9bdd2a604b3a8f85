#pragma once
// CPF and CNPJ check digits. Both are typed with or without their dots, bar
// and hyphen ("123.456.789-09", "12345678909"); only the digits count.

#include <string>
#include <string_view>

namespace mervana::service {

// The digits of a document as typed, in order, everything else dropped.
std::string documentDigits(std::string_view typed);

// A CPF: 11 digits whose last two are its check digits, not all the same
// digit ("111.111.111-11" passes the arithmetic but is no one's).
bool validCpf(std::string_view typed);
// A CNPJ: 14 digits whose last two are its check digits, not all the same.
bool validCnpj(std::string_view typed);

}  // namespace mervana::service
