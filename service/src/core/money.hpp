#pragma once
// Money is counted in integer cents and quantities in integer thousandths
// (a gram of a kilo), so that adding thousands of rows is exact. JSON still
// carries both as decimal numbers (12.34, 1.5); they are converted at the
// edge, here, and nowhere else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervana::service {

using Cents = std::int64_t;
using Thousandths = std::int64_t;
// A unit price or cost in ten-thousandths of a real (hundredths of a cent):
// suppliers' invoices and price lists carry up to four decimals, and 10,000
// items at R$ 0,125 must come to R$ 1.250,00, not to 10,000 x R$ 0,13.
using UnitValue = std::int64_t;
inline constexpr UnitValue kUnitValuesPerCent = 100;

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

// A line's value: unit value times quantity, rounded once, half up, to the
// cent (0.125 x 10.000 = 1.250,00; 1.2345 x 3 = 3,70). Exact for every unit
// value and quantity within the bounds above. Every line total of a purchase,
// an order or a quote is worked here, and the web client works it the same way.
Cents lineTotalAt(UnitValue unitValue, Thousandths quantity);
// The same for a price kept in cents (a counter sale's).
Cents lineTotal(Cents unitPrice, Thousandths quantity);

UnitValue unitValueFromCents(Cents cents);
// To the cent, half up: a product's cost, kept in cents, from a unit cost.
Cents centsFromUnitValue(UnitValue value);
// For JSON: 0.125 for 1250.
double reaisFromUnitValue(UnitValue value);
// A decimal text ("0.125", "1,2345", "12") as a unit value, exactly; nullopt
// for anything else, a sign included, or more than four decimals other than
// trailing zeros ("0.12500" is 0.125).
std::optional<UnitValue> unitValueFromText(std::string_view text);
// A JSON number as a unit value: nullopt when its shortest decimal form
// has more than four decimals (0.12345), so nothing is rounded silently.
std::optional<UnitValue> unitValueFromReais(double reais);

// As a person reads it in a message: "R$ 1.234,56", "-R$ 0,50".
std::string reaisText(Cents cents);
// A unit value with the decimals it has, at least two: "R$ 0,125", "R$ 12,50".
std::string unitValueText(UnitValue value);
// As a message shows a quantity: "2.500" for two and a half.
std::string quantityText(Thousandths quantity);

}  // namespace mervana::service
