#pragma once
// How a DANFE writes the invoice's values: figures in the Brazilian way
// ("1.234,56"), documents and postal codes with their marks, the access key
// in groups of four, dates and times from the file's ISO texts.

#include <string>
#include <string_view>

namespace mervana::service::danfe_text {

// A decimal text as written in the file ("1234.5", "0.7500") with
// `places` decimals, half up, thousands marked with "." and decimals after
// ",": "1.234,50". Empty in, empty out; a text that is not a plain decimal
// is returned as it is.
std::string decimal(std::string_view value, int places);

// CNPJ "11.222.333/0001-81", CPF "529.982.247-25"; other texts unchanged.
std::string document(std::string_view digits);
// CEP "66025-660".
std::string postalCode(std::string_view digits);
// The 44 digits in groups of four separated by a space.
std::string keyInGroups(std::string_view key);
// An invoice number in groups of three: "000.001.234".
std::string invoiceNumber(std::string_view number);
// A series with three digits: "001".
std::string series(std::string_view series);
// "2026-12-16T10:30:00-03:00" to "16/12/2026" and "10:30:00"; "" when the
// text is too short.
std::string date(std::string_view isoDateTime);
std::string time(std::string_view isoDateTime);

// What tPag and modFrete codes mean on paper.
std::string paymentForm(std::string_view code, std::string_view ownText);
std::string freightMode(std::string_view code);

}  // namespace mervana::service::danfe_text
