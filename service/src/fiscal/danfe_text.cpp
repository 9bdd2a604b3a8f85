/*
 * Turns invoice field texts into the form printed on paper, working on the characters alone, with
 * no number type in between. The functions hold no shared state and can be called in any order.
 * Input that fails a function's check for digits or length mostly comes back as it was, so an odd
 * value still shows; the date and time functions answer an empty text instead. Amounts and invoice
 * numbers share one grouping helper, and the code lookups fall back to the bare code.
 */
#include "service/src/fiscal/danfe_text.hpp"

#include <algorithm>
#include <cctype>

namespace mervana::service::danfe_text {
namespace {

// Empty text counts as not digits, so callers hand it back unchanged. The unsigned char parameter
// matters: isdigit is undefined for negative values, which bytes of accented letters could give.
bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Adds one to a text of digits, carrying to the left ("199" to "200").
void increment(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    // Reached when every digit was a nine and is now a zero: "999" became "000" and turns into
    // "1000", one digit longer.
    digits.insert(digits.begin(), '1');
}

std::string thousands(std::string_view whole) {
    std::string out;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // The dot goes in where the digits still to write are a multiple of three: in "1234" that
        // is before the "2", giving "1.234".
        if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
        out += whole[i];
    }
    return out;
}

}  // namespace

// Expects `places` to be zero or more. Rounding looks at the digits without the sign, so "-0.005"
// with two places becomes "-0,01".
std::string decimal(std::string_view value, int places) {
    if (value.empty()) return "";
    bool negative = false;
    std::string_view v = value;
    if (v.front() == '-') {
        negative = true;
        v.remove_prefix(1);
    }
    const auto point = v.find('.');
    std::string_view whole = v.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : v.substr(point + 1);
    // A point needs digits on both sides: "5." and ".5" come back unchanged.
    if (!allDigits(whole) || (point != std::string_view::npos && !allDigits(fraction))) return std::string(value);
    // Work on whole and kept decimals as one text of digits, so rounding
    // carries across the point without any binary fraction.
    std::string kept(whole);
    for (int i = 0; i < places; ++i) kept += i < static_cast<int>(fraction.size()) ? fraction[i] : '0';
    // Only the first dropped digit decides. "9.995" with two places keeps "999", sees the 5 and
    // becomes "1000", which is split below into "10" and "00".
    if (static_cast<int>(fraction.size()) > places && fraction[places] >= '5') increment(kept);
    // Split by counting from the end, since the carry may have added a digit in front.
    std::string wholePart = kept.substr(0, kept.size() - places);
    const std::string decimals = kept.substr(kept.size() - places);
    const auto nonZero = wholePart.find_first_not_of('0');
    wholePart = nonZero == std::string::npos ? "0" : wholePart.substr(nonZero);
    std::string out = thousands(wholePart);
    if (places > 0) out += "," + decimals;
    // Tested on the rounded digits, so "-0.004" with two places prints "0,00" without a sign.
    const bool zero = std::all_of(kept.begin(), kept.end(), [](char c) { return c == '0'; });
    return (negative && !zero ? "-" : "") + out;
}

std::string document(std::string_view d) {
    if (!allDigits(d)) return std::string(d);
    const std::string s(d);
    if (s.size() == 14)
        return s.substr(0, 2) + "." + s.substr(2, 3) + "." + s.substr(5, 3) + "/" + s.substr(8, 4) + "-" + s.substr(12);
    if (s.size() == 11) return s.substr(0, 3) + "." + s.substr(3, 3) + "." + s.substr(6, 3) + "-" + s.substr(9);
    return s;
}

std::string postalCode(std::string_view d) {
    if (!allDigits(d) || d.size() != 8) return std::string(d);
    return std::string(d.substr(0, 5)) + "-" + std::string(d.substr(5));
}

std::string keyInGroups(std::string_view key) {
    std::string out;
    // The length isn't checked; substr stops at the end of the text, so a last group may be
    // shorter than four.
    for (std::size_t i = 0; i < key.size(); i += 4) {
        if (i > 0) out += ' ';
        out += key.substr(i, 4);
    }
    return out;
}

std::string invoiceNumber(std::string_view number) {
    // The length limit also keeps the unsigned subtraction below from wrapping round. "1234" is
    // padded to "000001234" before grouping.
    if (!allDigits(number) || number.size() > 9) return std::string(number);
    return thousands(std::string(9 - number.size(), '0') + std::string(number));
}

std::string series(std::string_view s) {
    if (!allDigits(s) || s.size() >= 3) return std::string(s);
    return std::string(3 - s.size(), '0') + std::string(s);
}

// Cuts by position without checking the characters, and ignores any offset: the day shown is the
// one written in the text.
std::string date(std::string_view iso) {
    if (iso.size() < 10) return "";
    return std::string(iso.substr(8, 2)) + "/" + std::string(iso.substr(5, 2)) + "/" + std::string(iso.substr(0, 4));
}

std::string time(std::string_view iso) {
    // The seconds end at character 19; whatever follows, such as the offset, is dropped and not
    // applied.
    if (iso.size() < 19) return "";
    return std::string(iso.substr(11, 8));
}

std::string paymentForm(std::string_view code, std::string_view ownText) {
    // The invoice's own description wins even when the code is in the table.
    if (!ownText.empty()) return std::string(ownText);
    static const std::pair<std::string_view, std::string_view> names[] = {
        {"01", "Dinheiro"},           {"02", "Cheque"},
        {"03", "Cartão de Crédito"},  {"04", "Cartão de Débito"},
        {"05", "Crédito Loja"},       {"10", "Vale Alimentação"},
        {"11", "Vale Refeição"},      {"12", "Vale Presente"},
        {"13", "Vale Combustível"},   {"15", "Boleto Bancário"},
        {"16", "Depósito Bancário"},  {"17", "Pagamento Instantâneo (PIX)"},
        {"18", "Transferência bancária"}, {"19", "Programa de fidelidade"},
        {"90", "Sem pagamento"},      {"99", "Outros"}};
    for (const auto& [c, name] : names)
        if (c == code) return std::string(name);
    return std::string(code);
}

std::string freightMode(std::string_view code) {
    static const std::pair<std::string_view, std::string_view> names[] = {
        {"0", "0 - Por conta do Remetente"},  {"1", "1 - Por conta do Destinatário"},
        {"2", "2 - Por conta de Terceiros"},  {"3", "3 - Próprio por conta do Remetente"},
        {"4", "4 - Próprio por conta do Destinatário"}, {"9", "9 - Sem Ocorrência de Transporte"}};
    for (const auto& [c, name] : names)
        if (c == code) return std::string(name);
    return std::string(code);
}

}  // namespace mervana::service::danfe_text
