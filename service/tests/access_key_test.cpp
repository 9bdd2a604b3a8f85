// The access key of an electronic invoice: its check digit and its parts.
// The check digits below were worked out apart from the service: for
// 3526121122233300018155001000012345187654321 the weighted sum (weights 2 to
// 9 from the right) is 622, 622 mod 11 = 6, so the digit is 11 - 6 = 5; for
// 4125114455566600018155002000000987110203040 it is 577, remainder 5, digit 6;
// changing the random code to 87654324 gives 628 (remainder 1) and to
// 87654329 gives 638 (remainder 0), both digit 0.

#include "service/src/fiscal/access_key.hpp"

#include <gtest/gtest.h>

namespace mervana::service::testing {
namespace {

TEST(AccessKey, CheckDigitsWorkedOutByHand) {
    const struct {
        const char* first43;
        int digit;
    } cases[] = {
        {"3526121122233300018155001000012345187654321", 5},
        {"4125114455566600018155002000000987110203040", 6},
        {"3526121122233300018155001000012345187654324", 0},  // remainder 1
        {"3526121122233300018155001000012345187654329", 0},  // remainder 0
    };
    for (const auto& c : cases) EXPECT_EQ(accessKeyCheckDigit(c.first43), c.digit) << c.first43;
}

TEST(AccessKey, AValidKeyIsReadIntoItsParts) {
    const struct {
        const char* text;
        int state, year, month;
        const char* issuer;
        int model, series;
        std::int64_t number;
    } cases[] = {
        {"35261211222333000181550010000123451876543215", 35, 2026, 12, "11222333000181", 55, 1, 12345},
        {"41251144555666000181550020000009871102030406", 41, 2025, 11, "44555666000181", 55, 2, 987},
        // As the DANFE prints it, in groups of four.
        {"3526 1211 2223 3300 0181 5500 1000 0123 4518 7654 3215", 35, 2026, 12, "11222333000181", 55, 1, 12345},
        {"35261211222333000181650010000123451876543218", 35, 2026, 12, "11222333000181", 65, 1, 12345},
    };
    for (const auto& c : cases) {
        const auto reading = readAccessKey(c.text);
        ASSERT_TRUE(reading.key) << c.text << ": " << reading.problem;
        const auto& key = *reading.key;
        EXPECT_EQ(key.digits.size(), 44u) << c.text;
        EXPECT_EQ(key.state, c.state) << c.text;
        EXPECT_EQ(key.year, c.year) << c.text;
        EXPECT_EQ(key.month, c.month) << c.text;
        EXPECT_EQ(key.issuerDocument, c.issuer) << c.text;
        EXPECT_EQ(key.model, c.model) << c.text;
        EXPECT_EQ(key.series, c.series) << c.text;
        EXPECT_EQ(key.number, c.number) << c.text;
        EXPECT_EQ(key.emissionType, 1) << c.text;
    }
}

TEST(AccessKey, WhatIsNotAKeySaysWhy) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"35261211222333000181550010000123451876543214",
         "O dígito verificador da chave de acesso não confere: a chave 35261211222333000181550010000123451876543214 "
         "deveria terminar em 5."},
        {"3526121122233300018155001000012345187654321", "A chave de acesso deve ter 44 dígitos."},
        {"352612112223330001815500100001234518765432150", "A chave de acesso deve ter 44 dígitos."},
        {"", "A chave de acesso deve ter 44 dígitos."},
        {"NFe35261211222333000181550010000123451876543215", "A chave de acesso deve ter apenas dígitos."},
        {"3526-1211-2223", "A chave de acesso deve ter apenas dígitos."},
        // The check digits below are right, so the part itself is what is refused.
        {"99261211222333000181550010000123451876543212", "A chave de acesso traz um código de UF inexistente: 99."},
        {"35261311222333000181550010000123451876543219", "A chave de acesso traz um mês de emissão inválido: 13."},
        {"35261211222333000181570010000123451876543212",
         "A chave de acesso traz um modelo de documento desconhecido: 57."},
    };
    for (const auto& c : cases) {
        const auto reading = readAccessKey(c.text);
        EXPECT_FALSE(reading.key) << c.text;
        EXPECT_EQ(reading.problem, c.problem) << c.text;
    }
}

}  // namespace
}  // namespace mervana::service::testing
