#pragma once
// A QR code's modules for a text, through libqrencode.

#include <string>
#include <vector>

namespace mervana::service {

struct QrMatrix {
    int size = 0;              // modules per side, quiet zone not included
    std::vector<bool> dark;    // row by row, size * size
    bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// Error correction level M (about 15% of the symbol recoverable), the level
// consumer receipts use. Throws std::runtime_error when the text does not
// fit a QR code.
QrMatrix qrMatrix(const std::string& text);

}  // namespace mervana::service
