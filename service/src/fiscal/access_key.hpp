#pragma once
// The access key of an electronic invoice (NF-e, NFC-e): 44 digits that name
// one document nationwide. Its parts, in order: the issuer's state (IBGE code,
// 2), year and month of issue (AAMM, 4), the issuer's CNPJ or CPF (14), the
// model (2: 55 NF-e, 65 NFC-e), series (3), number (9), emission type (1), a
// random code (8) and a check digit (1), modulo 11 over the first 43 digits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervana::service {

struct AccessKey {
    std::string digits;          // the 44 digits, nothing else
    int state = 0;               // IBGE code of the state
    int year = 0;                // four digits
    int month = 0;
    std::string issuerDocument;  // 14 digits (a CPF comes left-padded with zeros)
    int model = 0;
    int series = 0;
    std::int64_t number = 0;
    int emissionType = 0;
};

// The check digit of the first 43 digits: weights 2 to 9 from the right,
// repeating; a remainder of 0 or 1 gives 0, any other r gives 11 - r.
int accessKeyCheckDigit(std::string_view first43);

struct AccessKeyReading {
    std::optional<AccessKey> key;
    std::string problem;  // why there is no key, for the user ("A chave de acesso ...")
};

// Reads a key as a person or a document gives it: the 44 digits, perhaps in
// groups of four separated by spaces as printed on the DANFE.
AccessKeyReading readAccessKey(std::string_view text);

}  // namespace mervana::service
