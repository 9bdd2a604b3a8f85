// Money in cents and quantities in thousandths: the conversions at the edge
// and the sums, worked out by hand.

#include "service/src/core/fields.hpp"
#include "service/src/core/money.hpp"

#include <gtest/gtest.h>

namespace mervana::service::testing {
namespace {

// Pins down the arithmetic between amounts in reais, whole cents, unit values in ten-thousandths
// of a real and quantities in thousandths. Each test runs a table of inputs through free
// functions, so the tests share no state and can run in any order. Amounts and line totals are
// rounded half up to the cent, while a unit value with too many decimals is refused instead of
// rounded. The request readers report a refusal by throwing ApiError, the plain conversions by
// returning no value.
TEST(MoneyTest, DecimalAmountsBecomeTheCentsTheyWrite) {
    const struct {
        double reais;
        Cents cents;
    } cases[] = {
        {0.1, 10},      {0.29, 29},     {19.99, 1999},  {2.675, 268},  // 2.67499... in binary
        {1.005, 101},   {0.004, 0},     {0.005, 1},     {-0.005, -1},
        {1e9, 100000000000},
    };
    // 1.005 is the telling case: times 100 it is 100.49999999999999 in binary, so simply rounding
    // the product would give 100 and not 101. For a negative amount the half goes away from zero,
    // -0.005 to -1.
    for (const auto& c : cases) EXPECT_EQ(centsFromReais(c.reais), c.cents) << c.reais;
}

TEST(MoneyTest, ALineIsPriceTimesQuantityToTheCentHalfUp) {
    const struct {
        Cents price;
        Thousandths quantity;
        Cents total;
    } cases[] = {
        {1890, 2000, 3780},                       // 2 x 18.90
        {4990, 335, 1672},                        // 0.335 kg x 49.90 = 16.7165
        {649, 750, 487},                          // 0.75 kg x 6.49 = 4.8675
        {10, 50, 1},                              // 0.05 x 0.10 = 0.005, half up
        {100000000000, 1000000000, 100000000000000000},  // the bounds, beyond 64-bit products
    };
    // Cents times thousandths is divided by 1000: 4990 x 335 = 1671650, which is 1671.65 and so
    // 1672. The last case multiplies to 10^20, past the 9.2 x 10^18 that a signed 64-bit integer
    // holds.
    for (const auto& c : cases) EXPECT_EQ(lineTotal(c.price, c.quantity), c.total) << c.price << " x " << c.quantity;
}

TEST(MoneyTest, AUnitValueWithFourDecimalsTimesAQuantityIsRoundedOnceHalfUp) {
    const struct {
        UnitValue unit;  // ten-thousandths of a real
        Thousandths quantity;
        Cents total;
    } cases[] = {
        {1250, 10000000, 125000},  // 0,125 x 10.000 = 1.250,00, not 10.000 x 0,13
        {49, 1000, 0},             // 0,0049 x 1 = 0,0049
        {50, 1000, 1},             // 0,005 x 1, half a cent up
        {12345, 3000, 370},        // 1,2345 x 3 = 3,7035
        {199990, 500, 1000},       // 19,999 x 0,5 = 9,9995
        {189125, 3000, 5674},      // 18,9125 x 3 = 56,7375
        {33000, 15000, 4950},      // 3,30 x 15 = 49,50
        {1, 1, 0},                 // 0,0001 x 0,001
        {1000000000000, 1000000000, 10000000000000000},  // R$ 100.000.000,00 x 1.000.000
    };
    // Ten-thousandths times thousandths is divided by 100000 to reach cents: 189125 x 3000 =
    // 567375000, which is 5673.75 and so 5674. Rounding the unit value to cents first would turn
    // 0,125 into 0,13 and the first total into 1.300,00.
    for (const auto& c : cases) EXPECT_EQ(lineTotalAt(c.unit, c.quantity), c.total) << c.unit << " x " << c.quantity;
}

TEST(MoneyTest, UnitValuesAreReadExactlyAndWrittenWithTheirDecimals) {
    const struct {
        const char* text;
        std::optional<UnitValue> value;
    } texts[] = {
        {"0.125", 1250}, {"0,125", 1250}, {"12", 120000}, {"1.2345", 12345}, {"0.12500", 1250},
        {"0.12345", std::nullopt}, {"-1", std::nullopt}, {"1.", std::nullopt}, {".5", std::nullopt},
        {"1,2,3", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
    };
    // It is the value that may not go past four decimals, not the number of digits: 0.12500 is
    // taken, 0.12345 is not.
    for (const auto& t : texts) EXPECT_EQ(unitValueFromText(t.text), t.value) << t.text;

    const struct {
        double reais;
        std::optional<UnitValue> value;
    } numbers[] = {
        {0.125, 1250}, {1.2345, 12345}, {19.999, 199990}, {0.1, 1000}, {10000000, 100000000000},
        {0.12345, std::nullopt}, {0.00001, std::nullopt}, {-0.5, std::nullopt},
    };
    // 19.999 has no exact binary form and must still be taken, so the check has to tell binary
    // noise from a real fifth decimal such as the one in 0.12345.
    for (const auto& n : numbers) EXPECT_EQ(unitValueFromReais(n.reais), n.value) << n.reais;

    const struct {
        UnitValue value;
        const char* text;
        Cents cents;  // to the cent, half up
    } shown[] = {
        {1250, "R$ 0,125", 13}, {12345, "R$ 1,2345", 123}, {125000, "R$ 12,50", 1250}, {49, "R$ 0,0049", 0},
        {50, "R$ 0,005", 1}, {100000000000, "R$ 10.000.000,00", 1000000000},
    };
    // The text has at least two decimals and drops further trailing zeros: 125000 is 12,50 but
    // 1250 is 0,125. In cents 1250 is 12.5, which goes up to 13.
    for (const auto& s : shown) {
        EXPECT_EQ(unitValueText(s.value), s.text);
        EXPECT_EQ(centsFromUnitValue(s.value), s.cents) << s.text;
    }
    // 0.125 is a power of two, so exact comparison is sound here.
    EXPECT_EQ(reaisFromUnitValue(1250), 0.125);
    EXPECT_EQ(unitValueFromCents(1890), 189000);
}

TEST(MoneyTest, ARequestsUnitValueIsTakenAsWrittenOrRefusedWithTheReason) {
    using nlohmann::json;
    const struct {
        json value;
        std::optional<UnitValue> read;
        const char* detail;
    } cases[] = {
        {0.125, 1250, ""},
        {"0,125", 1250, ""},
        {" 1.2345 ", 12345, ""},
        {3, 30000, ""},
        {0.12345, std::nullopt, "O custo aceita no máximo quatro casas decimais (0.12345)."},
        {"0,00001", std::nullopt, "O custo aceita no máximo quatro casas decimais (0,00001)."},
        {-1, std::nullopt, "O custo não pode ser negativo."},
        {"-0.5", std::nullopt, "O custo não pode ser negativo."},
        {"doze", std::nullopt, "O campo preco deve ser um número."},
        {"1.234,56", std::nullopt, "O campo preco deve ser um número."},
        {true, std::nullopt, "O campo preco deve ser um número."},
        {1e10, std::nullopt, "O campo preco deve ser de no máximo R$ 1.000.000.000,00."},
    };
    // The label "o custo" and the key "preco" differ on purpose, so the messages show which of the
    // two each one uses.
    for (const auto& c : cases) {
        const json body = {{"preco", c.value}};
        try {
            EXPECT_EQ(requiredUnitValue(body, "preco", "o custo"), c.read) << c.value.dump();
            // Reached only when the value was accepted, so a case that expected a message fails
            // here.
            EXPECT_STREQ(c.detail, "") << c.value.dump();
        } catch (const ApiError& e) {
            EXPECT_EQ(e.status(), 422) << c.value.dump();
            EXPECT_STREQ(e.what(), c.detail) << c.value.dump();
        }
    }
    // For an optional field an explicit null counts as no value and is not an error.
    EXPECT_EQ(optionalUnitValue(json{{"preco", nullptr}}, "preco", "o custo"), std::nullopt);
}

TEST(MoneyTest, ThousandsOfTenCentRowsAddUpExactly) {
    // 0.1 added 10,000 times in floating point is 1000.0000000001588.
    Cents sum = 0;
    // Each row is converted before it is added, so the sum is 10000 x 10 in whole numbers and no
    // error builds up.
    for (int i = 0; i < 10000; ++i) sum += centsFromReais(0.1);
    EXPECT_EQ(sum, 100000);
    EXPECT_EQ(reaisFromCents(sum), 1000.0);
}

TEST(MoneyTest, FiguresReadAsAPersonWritesThem) {
    const struct {
        Cents cents;
        const char* text;
    } money[] = {{0, "R$ 0,00"}, {5, "R$ 0,05"}, {123456, "R$ 1.234,56"}, {-50, "-R$ 0,50"},
                 {100000000000, "R$ 1.000.000.000,00"}};
    for (const auto& m : money) EXPECT_EQ(reaisText(m.cents), m.text);
    // Quantities take a point and three decimals, so this reads as two and a half, unlike the dot
    // in R$ 1.234,56.
    EXPECT_EQ(quantityText(2500), "2.500");
    EXPECT_EQ(quantityText(-335), "-0.335");
    // Exact equality holds if the result is the double nearest to 12.34, as a single division by
    // 100 gives.
    EXPECT_EQ(reaisFromCents(1234), 12.34);
    EXPECT_EQ(quantityFromThousandths(335), 0.335);
}

}  // namespace
}  // namespace mervana::service::testing
