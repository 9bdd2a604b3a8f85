/*
 * Turns typed text and scaled integers into the strings an invoice's XML takes. nfeText decodes
 * its input one code point at a time, replaces or drops what does not fit and re-encodes the rest,
 * while the decimal functions share one integer-only formatter, so no amount passes through
 * floating point. Escaping is a separate step: nfeText leaves & and < as they are.
 */
#include "service/src/fiscal/nfe_text.hpp"

#include <cctype>
#include <cstdio>

namespace mervana::service {
namespace {

// One code point from UTF-8; a broken byte reads as itself.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    // A sequence cut off by the end of the text is read as a single byte, which keeps the loop
    // below inside the text.
    if (at + extra >= text.size() + (extra ? 0 : 1)) extra = 0;
    // The mask keeps the lead byte's payload bits: for C3 A9, extra is 1, C3 & 1F gives 3, and 3
    // << 6 | 29 gives E9.
    char32_t cp = extra == 0 ? byte : byte & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    at += 1 + extra;
    return cp;
}

// Writes at most two bytes, which is enough below 0x800; nfeText passes nothing above 0xFF.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string decimal(std::int64_t value, std::int64_t scale, int places) {
    const bool negative = value < 0;
    // Adding 1 before negating keeps the lowest int64 from overflowing. The sign is printed apart
    // because -5 cents has a whole part of 0 and must still read "-0.05".
    const std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
    char text[48];
    std::snprintf(text, sizeof text, "%s%llu.%0*llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / static_cast<std::uint64_t>(scale)), places,
                  static_cast<unsigned long long>(magnitude % static_cast<std::uint64_t>(scale)));
    return text;
}

}  // namespace

std::string nfeText(std::string_view typed, std::size_t most) {
    std::string out;
    std::size_t characters = 0;
    bool blank = false;
    for (std::size_t at = 0; at < typed.size() && characters < most;) {
        char32_t cp = nextCodePoint(typed, at);
        switch (cp) {
            case U'\u2013': case U'\u2014': case U'\u2212': cp = U'-'; break;
            case U'\u2018': case U'\u2019': case U'\u00B4': cp = U'\''; break;
            case U'\u201C': case U'\u201D': cp = U'"'; break;
            case U'\u2026': cp = U'.'; break;
            default: break;
        }
        if (cp <= 0x20 || (cp >= 0x7F && cp <= 0xA0)) {
            // A blank is only remembered here and written when a later character needs it, so
            // leading and trailing ones are not output.
            blank = !out.empty();
            continue;
        }
        if (cp > 0xFF) continue;
        if (blank) {
            // The blank and the character after it must both fit: "abcd ef" cut to 5 gives "abcd",
            // not "abcd ".
            if (characters + 1 >= most) break;
            out += ' ';
            ++characters;
            blank = false;
        }
        appendUtf8(out, cp);
        ++characters;
    }
    return out;
}

std::string xmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string decimalCents(std::int64_t cents) { return decimal(cents, 100, 2); }
std::string decimalTenThousandths(std::int64_t value) { return decimal(value, 10000, 4); }
std::string decimalThousandths(std::int64_t value) { return decimal(value * 10, 10000, 4); }

std::string digitsOf(std::string_view text) {
    std::string out;
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c))) out += c;
    return out;
}

}  // namespace mervana::service
