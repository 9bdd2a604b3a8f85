// Money in cents and quantities in thousandths: the conversions at the edge
// and the sums, worked out by hand.

#include "service/src/core/money.hpp"

#include <gtest/gtest.h>

namespace mervana::service::testing {
namespace {

TEST(MoneyTest, DecimalAmountsBecomeTheCentsTheyWrite) {
    const struct {
        double reais;
        Cents cents;
    } cases[] = {
        {0.1, 10},      {0.29, 29},     {19.99, 1999},  {2.675, 268},  // 2.67499... in binary
        {1.005, 101},   {0.004, 0},     {0.005, 1},     {-0.005, -1},
        {1e9, 100000000000},
    };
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
    for (const auto& c : cases) EXPECT_EQ(lineTotal(c.price, c.quantity), c.total) << c.price << " x " << c.quantity;
}

TEST(MoneyTest, ThousandsOfTenCentRowsAddUpExactly) {
    // 0.1 added 10,000 times in floating point is 1000.0000000001588.
    Cents sum = 0;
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
    EXPECT_EQ(quantityText(2500), "2.500");
    EXPECT_EQ(quantityText(-335), "-0.335");
    EXPECT_EQ(reaisFromCents(1234), 12.34);
    EXPECT_EQ(quantityFromThousandths(335), 0.335);
}

}  // namespace
}  // namespace mervana::service::testing
