#include "service/src/fiscal/qr_matrix.hpp"

#include <qrencode.h>

#include <memory>
#include <stdexcept>

namespace mervana::service {

QrMatrix qrMatrix(const std::string& text) {
    // 8-bit mode as the text is: an address with "?", "|" and lower case.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code) throw std::runtime_error("o texto do QR Code não cabe em um QR Code");
    QrMatrix m;
    m.size = code->width;
    m.dark.resize(static_cast<std::size_t>(m.size) * m.size);
    // Bit 0 of each byte is the module's colour; the other bits say what
    // part of the symbol it belongs to.
    for (std::size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = (code->data[i] & 1) != 0;
    return m;
}

}  // namespace mervana::service
