/*
 * Encodes a string of digits as a Code 128 barcode in two steps: first the list of symbol values
 * with the running checksum, then the bar and space widths looked up for each symbol in the
 * pattern table. A symbol's value is its index in that table, so the order of the patterns must
 * not change.
 */
#include "service/src/fiscal/code128.hpp"

#include <stdexcept>

namespace mervana::service {
namespace {

// The widths of bars and spaces of each symbol value, in modules (each
// symbol takes 11 modules: three bars and three spaces; the stop 13).
constexpr const char* kPatterns[] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

constexpr int kStartC = 105;
constexpr int kStop = 106;

}  // namespace

Code128 code128SetC(std::string_view digits) {
    // The even length is also what keeps digits[i + 1] inside the text in the loop below.
    if (digits.empty() || digits.size() % 2 != 0)
        throw std::invalid_argument("code set C takes an even, non-zero number of digits");
    Code128 out;
    // With the start symbol already in the list, its size equals the position of the next data
    // symbol, which the weighting below relies on.
    out.symbols.push_back(kStartC);
    int sum = kStartC;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const char a = digits[i], b = digits[i + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') throw std::invalid_argument("code set C takes digits only");
        const int value = (a - '0') * 10 + (b - '0');
        // Each data symbol weighs its position (1 for the first).
        sum += value * static_cast<int>(out.symbols.size());
        out.symbols.push_back(value);
    }
    // For "1234" the sum is 105 + 12*1 + 34*2 = 185, and 185 % 103 gives check symbol 82.
    out.symbols.push_back(sum % 103);
    out.symbols.push_back(kStop);
    // A 44-digit key makes 22 data symbols, so start, data and check take 24 * 11 modules and the
    // stop 13, or 277 in all.
    for (int symbol : out.symbols)
        for (const char* w = kPatterns[symbol]; *w; ++w) out.widths.push_back(*w - '0');
    return out;
}

}  // namespace mervana::service
