#pragma once
// Code 128 barcodes for texts of digits (the access key), in code set C:
// each pair of digits is one symbol, between the start C symbol and the
// modulo-103 check symbol and the stop symbol.

#include <string>
#include <string_view>
#include <vector>

namespace mervana::service {

struct Code128 {
    std::vector<int> symbols;  // start, data, check, stop values
    // Widths in modules, alternating bar and space, starting with a bar
    // (the stop symbol ends with its two-module bar). No quiet zones.
    std::vector<int> widths;
};

// Throws std::invalid_argument for an empty text, one with an odd number
// of digits, or one with anything but digits.
Code128 code128SetC(std::string_view digits);

}  // namespace mervana::service
