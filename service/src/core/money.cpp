/*
 * Converts between the decimal numbers of JSON, the integer units used for sums, and the texts
 * shown to users. Amounts leave floating point as early as possible, and the later arithmetic is
 * on integers with one shared rounding rule. Unit values go through decimal text, not
 * multiplication, so that excess decimals can be noticed and refused.
 */
#include "service/src/core/money.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mervana::service {
namespace {

// n / d rounded half away from zero, d > 0.
template <class T>
T divideRounded(T n, T d) {
    // Integer division cuts toward zero, so half is added to the magnitude and the sign put back
    // after: -5 / 10 gives -1, as 5 / 10 gives 1. The divisors used here are even, so half is
    // exact.
    const T half = d / 2;
    return n >= 0 ? (n + half) / d : -((-n + half) / d);
}

}  // namespace

Cents centsFromReais(double reais) {
    // 1.005 is held as slightly less, and taken straight to cents would give 100; as 1005 tenths
    // it rounds to 101.
    const auto tenths = static_cast<std::int64_t>(std::llround(reais * 1000.0));
    return divideRounded<std::int64_t>(tenths, 10);
}

Thousandths thousandthsFrom(double quantity) { return static_cast<Thousandths>(std::llround(quantity * 1000.0)); }

double reaisFromCents(Cents cents) { return static_cast<double>(cents) / 100.0; }

double quantityFromThousandths(Thousandths quantity) { return static_cast<double>(quantity) / 1000.0; }

Cents lineTotalAt(UnitValue unitValue, Thousandths quantity) {
    // Ten-thousandths times thousandths are ten-millionths of a real: one
    // division by 100,000 brings them to cents, so there is one rounding.
    const __int128 product = static_cast<__int128>(unitValue) * quantity;
    // At the bounds the product is 10^13 times 10^9, past 64 bits, while the result fits again.
    // For 1.2345 x 3: 12345 x 3000 = 37,035,000, which rounds to 370 cents.
    return static_cast<Cents>(divideRounded<__int128>(product, 100'000));
}

Cents lineTotal(Cents unitPrice, Thousandths quantity) { return lineTotalAt(unitValueFromCents(unitPrice), quantity); }

UnitValue unitValueFromCents(Cents cents) { return cents * kUnitValuesPerCent; }

Cents centsFromUnitValue(UnitValue value) { return divideRounded<std::int64_t>(value, kUnitValuesPerCent); }

double reaisFromUnitValue(UnitValue value) { return static_cast<double>(value) / 10'000.0; }

// The first dot or comma is the decimal mark and there is no thousands separator: "1.234" is 12340
// ten-thousandths, and "1.234,56" is refused.
std::optional<UnitValue> unitValueFromText(std::string_view text) {
    const auto point = text.find_first_of(".,");
    const std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    // Fifteen whole digits are far above any bound; more would overflow.
    if (whole.empty() || whole.size() > 15 || fraction.size() > 4) return std::nullopt;
    UnitValue value = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    std::size_t places = 0;
    for (char c : fraction) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        ++places;
    }
    // Fills up to four places: "0,125" has reached 125 after three decimals and becomes 1250.
    for (; places < 4; ++places) value *= 10;
    return value;
}

std::optional<UnitValue> unitValueFromReais(double reais) {
    if (!std::isfinite(reais) || reais < 0 || reais >= 1e15) return std::nullopt;
    // The shortest text that reads back as the same number is the one the
    // client wrote (0.125 stays "0.125", 0.12345 stays "0.12345").
    char text[64];
    // Fixed notation, since unitValueFromText would refuse an exponent. A number too long for the
    // buffer gives nothing, like one with too many decimals.
    const auto written = std::to_chars(text, text + sizeof text, reais, std::chars_format::fixed);
    if (written.ec != std::errc()) return std::nullopt;
    return unitValueFromText(std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
}

std::string reaisText(Cents cents) {
    // Negated as unsigned, because the lowest 64-bit value has no positive counterpart.
    const unsigned long long magnitude = cents < 0 ? 0ULL - static_cast<unsigned long long>(cents)
                                                   : static_cast<unsigned long long>(cents);
    const std::string digits = std::to_string(magnitude / 100);
    std::string whole;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes in wherever a multiple of three digits is left: for 1234 that is before the
        // 2, giving "1.234".
        if (i > 0 && (digits.size() - i) % 3 == 0) whole += '.';
        whole += digits[i];
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, ",%02llu", magnitude % 100);
    return std::string(cents < 0 ? "-" : "") + "R$ " + whole + tail;
}

std::string unitValueText(UnitValue value) {
    // The cents as reaisText writes them, then the hundredths of a cent that are not zero.
    std::string text = reaisText(value / kUnitValuesPerCent);
    const long long rest = std::llabs(value % kUnitValuesPerCent);
    if (rest != 0) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02lld", rest);
        text += digits;
        // 1250 is 12 cents and 50 over: "R$ 0,12" plus "50", less the final zero, is "R$ 0,125".
        // The two-digit form keeps 1205 as "R$ 0,1205".
        if (text.back() == '0') text.pop_back();
    }
    return text;
}

std::string quantityText(Thousandths quantity) {
    const long long magnitude = std::llabs(quantity);
    char text[48];
    // The sign is written apart because the whole part may be zero: -500 reads "-0.500".
    std::snprintf(text, sizeof text, "%s%lld.%03lld", quantity < 0 ? "-" : "", magnitude / 1000, magnitude % 1000);
    return text;
}

}  // namespace mervana::service
