#pragma once
// Money is counted in integer cents and quantities in integer thousandths
// (a gram of a kilo), so that adding thousands of rows is exact. JSON still
// carries both as decimal numbers (12.34, 1.5); they are converted at the
// edge, here, and nowhere else.

#include <cstdint>
#include <string>

namespace mervana::service {

using Cents = std::int64_t;
using Thousandths = std::int64_t;

// R$ 1.000.000.000,00: no figure of a sale, movement or account may pass it.
inline constexpr Cents kMaxCents = 100'000'000'000;
// 1.000.000 units of one item.
inline constexpr Thousandths kMaxThousandths = 1'000'000'000;

// A decimal amount of reais to cents, half a cent away from zero. The amount
// is first taken to the tenth of a cent, so a price sent as 2.675 (which a
// binary number holds as 2.67499...) becomes 268 cents, as written.
Cents centsFromReais(double reais);
// A decimal quantity to thousandths, to the nearest.
Thousandths thousandthsFrom(double quantity);

// For JSON: the decimal number whose shortest form is the amount (1234 -> 12.34).
double reaisFromCents(Cents cents);
double quantityFromThousandths(Thousandths quantity);

// Price times quantity, to the cent, half away from zero; exact for every
// price and quantity within the bounds above.
Cents lineTotal(Cents unitPrice, Thousandths quantity);

// As a person reads it in a message: "R$ 1.234,56", "-R$ 0,50".
std::string reaisText(Cents cents);
// As a message shows a quantity: "2.500" for two and a half.
std::string quantityText(Thousandths quantity);

}  // namespace mervana::service
