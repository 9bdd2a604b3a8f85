#include "service/src/core/money.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mervana::service {
namespace {

// n / d rounded half away from zero, d > 0.
template <class T>
T divideRounded(T n, T d) {
    const T half = d / 2;
    return n >= 0 ? (n + half) / d : -((-n + half) / d);
}

}  // namespace

Cents centsFromReais(double reais) {
    const auto tenths = static_cast<std::int64_t>(std::llround(reais * 1000.0));
    return divideRounded<std::int64_t>(tenths, 10);
}

Thousandths thousandthsFrom(double quantity) { return static_cast<Thousandths>(std::llround(quantity * 1000.0)); }

double reaisFromCents(Cents cents) { return static_cast<double>(cents) / 100.0; }

double quantityFromThousandths(Thousandths quantity) { return static_cast<double>(quantity) / 1000.0; }

Cents lineTotal(Cents unitPrice, Thousandths quantity) {
    const __int128 product = static_cast<__int128>(unitPrice) * quantity;
    return static_cast<Cents>(divideRounded<__int128>(product, 1000));
}

std::string reaisText(Cents cents) {
    const unsigned long long magnitude = cents < 0 ? 0ULL - static_cast<unsigned long long>(cents)
                                                   : static_cast<unsigned long long>(cents);
    const std::string digits = std::to_string(magnitude / 100);
    std::string whole;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) whole += '.';
        whole += digits[i];
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, ",%02llu", magnitude % 100);
    return std::string(cents < 0 ? "-" : "") + "R$ " + whole + tail;
}

std::string quantityText(Thousandths quantity) {
    const long long magnitude = std::llabs(quantity);
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%03lld", quantity < 0 ? "-" : "", magnitude / 1000, magnitude % 1000);
    return text;
}

}  // namespace mervana::service
