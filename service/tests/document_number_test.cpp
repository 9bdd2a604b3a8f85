// CPF and CNPJ check digits, on numbers whose digits were worked out by hand:
// 123.456.789-09 (sums 210 and 255, remainders 1 and 2: digits 0 and 9),
// 987.654.321-00 (330 and 375: remainders 0 and 1, both digits 0),
// 11.222.333/0001-81 (102 and 120: remainders 3 and 10, digits 8 and 1).

#include "service/src/contacts/document_number.hpp"

#include <gtest/gtest.h>

namespace mervana::service {
namespace {

TEST(DocumentNumber, CpfVerdicts) {
    const struct {
        const char* typed;
        bool valid;
    } cases[] = {
        {"12345678909", true},
        {"123.456.789-09", true},
        {" 123.456.789-09 ", true},
        {"987.654.321-00", true},
        {"123.456.789-08", false},   // second check digit off by one
        {"123.456.789-19", false},   // first check digit wrong
        {"213.456.789-09", false},   // two digits swapped
        {"111.111.111-11", false},   // its digits add up, but no one has it
        {"000.000.000-00", false},
        {"1234567890", false},       // ten digits
        {"123456789090", false},     // twelve digits
        {"11222333000181", false},   // a CNPJ is no CPF
        {"123.456.789-0X", false},   // a letter is not dropped
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validCpf(c.typed), c.valid) << c.typed;
}

TEST(DocumentNumber, CnpjVerdicts) {
    const struct {
        const char* typed;
        bool valid;
    } cases[] = {
        {"11222333000181", true},
        {"11.222.333/0001-81", true},
        {"22.333.444/0001-81", true},
        {"11.222.333/0001-82", false},   // second check digit off by one
        {"11.222.333/0001-71", false},   // first check digit wrong
        {"11.222.333/0002-81", false},   // another branch needs other digits
        {"00.000.000/0000-00", false},   // all the same digit
        {"11.111.111/1111-11", false},
        {"1122233300018", false},        // thirteen digits
        {"123.456.789-09", false},       // a CPF is no CNPJ
        {"11.222.333/0001-8I", false},   // a letter I for a one
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validCnpj(c.typed), c.valid) << c.typed;
}

TEST(DocumentNumber, DigitsAreKeptInOrderWithoutSeparators) {
    EXPECT_EQ(documentDigits("123.456.789-09"), "12345678909");
    EXPECT_EQ(documentDigits("11.222.333/0001-81"), "11222333000181");
    EXPECT_EQ(documentDigits(" 12 3 "), "123");
    EXPECT_EQ(documentDigits("sem número"), "");
}

}  // namespace
}  // namespace mervana::service
