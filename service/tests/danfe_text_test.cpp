// How the DANFE writes the invoice's values, each worked out by hand.

#include "service/src/fiscal/danfe_text.hpp"

#include <gtest/gtest.h>

namespace mervana::service::danfe_text {
namespace {

// Pins the text the DANFE formatters return, by comparing literal inputs with literal outputs. The
// first test runs one table of numbers through the decimal formatter; the second checks the other
// formatters call by call. Nothing is shared between the tests, so cases can be added in any
// order.
TEST(DanfeText, DecimalsInTheBrazilianWay) {
    struct Case {
        const char* value;
        // Exact count of decimals shown, padded or rounded to fit; 0 drops the comma too.
        int places;
        const char* shown;
    };
    const Case cases[] = {
        {"1234.56", 2, "1.234,56"},
        {"1234.5", 2, "1.234,50"},
        {"1234567.8", 2, "1.234.567,80"},
        {"0.00", 2, "0,00"},
        {"0", 2, "0,00"},
        {"12.7425", 2, "12,74"},       // the third decimal 2 rounds down
        {"12.745", 2, "12,75"},        // 5 rounds up
        {"999.995", 2, "1.000,00"},    // the carry crosses the point and a new thousand
        {"0.7500", 3, "0,750"},
        {"23.4500000000", 4, "23,4500"},
        {"100", 0, "100"},
        {"1000000", 0, "1.000.000"},
        {"-15.5", 2, "-15,50"},
        {"", 2, ""},
        {"abc", 2, "abc"},              // not a decimal: as written
        {"1.2.3", 2, "1.2.3"},
    };
    for (const Case& c : cases) {
        // All cases share one expectation, so the trace tells which input failed.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(decimal(c.value, c.places), c.shown);
    }
}

TEST(DanfeText, DocumentsKeysNumbersAndDates) {
    // Length picks the mask: 14 digits, 11 digits, or otherwise the text unchanged.
    EXPECT_EQ(document("11222333000181"), "11.222.333/0001-81");
    EXPECT_EQ(document("52998224725"), "529.982.247-25");
    EXPECT_EQ(document("ABC123"), "ABC123");
    EXPECT_EQ(postalCode("66025660"), "66025-660");
    EXPECT_EQ(postalCode("6602"), "6602");
    EXPECT_EQ(keyInGroups("15261211222333000181550010000012341123456781"),
              "1526 1211 2223 3300 0181 5500 1000 0012 3411 2345 6781");
    // Padded to nine digits before grouping: 1234 becomes 000001234, then 000.001.234.
    EXPECT_EQ(invoiceNumber("1234"), "000.001.234");
    EXPECT_EQ(invoiceNumber("123456789"), "123.456.789");
    EXPECT_EQ(series("1"), "001");
    EXPECT_EQ(series("999"), "999");
    EXPECT_EQ(date("2026-12-16T10:30:05-03:00"), "16/12/2026");
    // The clock time stays as written; applying the -03:00 offset would give 13:30:05.
    EXPECT_EQ(time("2026-12-16T10:30:05-03:00"), "10:30:05");
    EXPECT_EQ(date(""), "");
    EXPECT_EQ(time("2026-12-16"), "");
    EXPECT_EQ(paymentForm("01", ""), "Dinheiro");
    // Here the second argument supplies the text, while 01 above is named with it empty.
    EXPECT_EQ(paymentForm("99", "Permuta"), "Permuta");
    EXPECT_EQ(freightMode("9"), "9 - Sem Ocorrência de Transporte");
}

}  // namespace
}  // namespace mervana::service::danfe_text
