// Code 128, code set C: the symbols and the widths of bars and spaces of
// short texts worked out by hand from the symbol table, and the check
// symbol of a whole access key.

#include "service/src/fiscal/code128.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>

namespace mervana::service {
namespace {

std::string widthText(const Code128& code) {
    std::string out;
    for (int w : code.widths) out += static_cast<char>('0' + w);
    return out;
}

TEST(Code128, SetCSymbolsAndTheirBars) {
    struct Case {
        const char* digits;
        std::vector<int> symbols;
        const char* widths;  // start C, data, check, stop
    };
    const Case cases[] = {
        // Check: (105 + 12 x 1) mod 103 = 14.
        {"12", {105, 12, 14, 106}, "211232" "112232" "122231" "2331112"},
        // Check: (105 + 0 x 1 + 0 x 2) mod 103 = 2.
        {"0000", {105, 0, 0, 2, 106}, "211232" "212222" "212222" "222221" "2331112"},
        // Check: (105 + 99 x 1 + 1 x 2) mod 103 = 206 mod 103 = 0.
        {"9901", {105, 99, 1, 0, 106}, "211232" "113141" "222122" "212222" "2331112"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        const Code128 code = code128SetC(c.digits);
        EXPECT_EQ(code.symbols, c.symbols);
        EXPECT_EQ(widthText(code), c.widths);
    }
}

TEST(Code128, AnAccessKeysCheckSymbolAndLength) {
    // Pairs 15 26 12 11 22 23 33 00 01 81 55 00 10 00 00 12 34 11 23 45 67 81,
    // weighted 1 to 22: 7674; with the start's 105, 7779 = 75 x 103 + 54.
    const Code128 code = code128SetC("15261211222333000181550010000012341123456781");
    ASSERT_EQ(code.symbols.size(), 25u);  // start, 22 pairs, check, stop
    EXPECT_EQ(code.symbols[1], 15);
    EXPECT_EQ(code.symbols[22], 81);
    EXPECT_EQ(code.symbols[23], 54);
    // 24 symbols of 11 modules and the stop's 13.
    EXPECT_EQ(std::accumulate(code.widths.begin(), code.widths.end(), 0), 277);
    EXPECT_EQ(code.widths.size(), 24u * 6 + 7);
}

TEST(Code128, RefusesWhatSetCCannotCarry) {
    for (const char* digits : {"", "123", "12a4", "1 23"}) {
        SCOPED_TRACE(digits);
        EXPECT_THROW(code128SetC(digits), std::invalid_argument);
    }
}

}  // namespace
}  // namespace mervana::service
