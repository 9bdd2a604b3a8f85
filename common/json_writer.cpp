/*
 * Turns a parsed JSON value into compact text by appending to one caller-owned string. append
 * starts appendValue at depth 0, which calls itself for array items and object members and hands
 * strings and names to appendString and floating-point values to appendNumber. The chosen Numbers
 * mode travels unchanged down the recursion and affects integers only. Nothing is cleared first,
 * so text already in the string stays in front.
 */
#include "common/json_writer.hpp"

#include "common/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace mervana::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
    out += "\\u";
    out += kHex[(code >> 12) & 0xF];
    out += kHex[(code >> 8) & 0xF];
    out += kHex[(code >> 4) & 0xF];
    out += kHex[code & 0xF];
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i, unsigned& codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = byte(i);
    std::size_t len;
    unsigned cp;
    if (c < 0x80) { codePoint = c; return 1; }
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, so the range starts at 0xC2. The
    // mask keeps the payload bits of the lead byte: for C3 A9, 0x03 shifted left by 6 and joined
    // with 0x29 gives 0xE9.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return 0;
    // A sequence cut off by the end of the text is invalid, and this check also keeps the reads
    // below in bounds.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned cc = byte(i + k);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    codePoint = cp;
    return len;
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        // Most text is plain ASCII: copy such runs whole.
        std::size_t run = i;
        // The run ends at the first character that needs an escape or UTF-8 decoding; the code
        // below handles that single character before a new run starts.
        while (run < s.size()) {
            const auto uc = static_cast<unsigned char>(s[run]);
            if (uc < 0x20 || uc >= 0x80 || uc == '"' || uc == '\\' || uc == '<' || uc == '>' || uc == '&') break;
            ++run;
        }
        if (run > i) {
            out.append(s.data() + i, run - i);
            i = run;
            continue;
        }
        const char c = s[i];
        // Each continue goes on with the while loop, so only characters without a case of their
        // own reach the code after the switch.
        switch (c) {
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            case '\b': out += "\\b"; ++i; continue;
            case '\f': out += "\\f"; ++i; continue;
            case '<': case '>': case '&':
                appendUnicodeEscape(out, static_cast<unsigned char>(c)); ++i; continue;
            default: break;
        }
        const auto uc = static_cast<unsigned char>(c);
        if (uc < 0x20) { appendUnicodeEscape(out, uc); ++i; continue; }
        if (uc < 0x80) { out += c; ++i; continue; }
        unsigned cp = 0;
        const std::size_t len = utf8SequenceLength(s, i, cp);
        // Only one byte is skipped, so a valid character right after a bad byte is kept. A
        // truncated E2 82 therefore gives two replacement characters.
        if (len == 0) { out += "\\ufffd"; ++i; continue; }
        // Line and paragraph separators break JavaScript string literals.
        if (cp == 0x2028 || cp == 0x2029) appendUnicodeEscape(out, cp);
        else out.append(s.substr(i, len));
        i += len;
    }
    out += '"';
}

void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) { out += "null"; return; }
    // Negative zero also compares equal to 0 and is written without its sign.
    if (value == 0) { out += '0'; return; }
    // The shortest digits that read back as the same value, from the
    // scientific form; the plain form is laid out from them, since to_chars
    // would print every digit of a large integral value.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc{}) { out += "null"; return; }
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    const auto e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    // The exponent text carries a sign and at least two digits, as in "e-07"; converting it to an
    // int drops the padding, so the output reads 1e-7.
    const int exponent = std::stoi(std::string(text.substr(e + 1)));
    if (mantissa.front() == '-') { out += '-'; mantissa.remove_prefix(1); }
    std::string digits;
    // With the point removed, 1234.5, which arrives as 1.2345e+03, leaves the digits 12345 and the
    // exponent 3.
    for (const char c : mantissa) if (c != '.') digits += c;

    const double abs = std::fabs(value);
    if (abs < 1e-6 || abs >= 1e21) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) { out += '.'; out += digits.substr(1); }
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(exponent < 0 ? -exponent : exponent);
        return;
    }
    if (exponent < 0) {
        out += "0.";
        // The leading "0." already accounts for one place: 0.00012 has the digits 12 and the
        // exponent -4, so three zeros go between.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return;
    }
    // How many digits stand before the point. For 1234.5 it is 4, which splits 12345 into 1234 and
    // 5; for 1e20 it is 21, so the single digit is followed by 20 zeros.
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
    } else {
        out += digits.substr(0, whole);
        out += '.';
        out += digits.substr(whole);
    }
}

namespace {

// Values come from json::read (at most kMaxDepth deep) or from code; deeper
// nesting is a fault, refused before it can exhaust the stack.
constexpr int kMaxWriteDepth = 2 * kMaxDepth;

void appendValue(std::string& out, const nlohmann::json& value, Numbers numbers, int depth);

}  // namespace

void append(std::string& out, const nlohmann::json& value, Numbers numbers) {
    appendValue(out, value, numbers, 0);
}

namespace {

void appendValue(std::string& out, const nlohmann::json& value, Numbers numbers, int depth) {
    // The outermost value has depth 0, so with a limit of 128 a value at depth 128 is still
    // written and one at 129 throws. By then out holds the text appended so far, so a caller that
    // catches this must discard it.
    if (depth > kMaxWriteDepth) throw std::length_error("JSON nested too deeply to write");
    const bool asFloat = numbers == Numbers::AsFloat64;
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::null: case T::discarded: out += "null"; return;
        case T::boolean: out += value.get<bool>() ? "true" : "false"; return;
        // A double holds every integer exactly only up to 2^53, so larger ones may change in
        // AsFloat64 mode: 9007199254740993 is written as 9007199254740992.
        case T::number_integer:
            if (asFloat) appendNumber(out, static_cast<double>(value.get<std::int64_t>()));
            else out += std::to_string(value.get<std::int64_t>());
            return;
        case T::number_unsigned:
            if (asFloat) appendNumber(out, static_cast<double>(value.get<std::uint64_t>()));
            else out += std::to_string(value.get<std::uint64_t>());
            return;
        // Both modes treat floats alike: 2.0 is written as 2, and infinity as null.
        case T::number_float: appendNumber(out, value.get<double>()); return;
        case T::string: appendString(out, value.get_ref<const std::string&>()); return;
        // JSON has no binary type, so the bytes are dropped and the member or item keeps its place
        // as null.
        case T::binary: out += "null"; return;
        case T::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ',';
                first = false;
                appendValue(out, item, numbers, depth + 1);
            }
            out += ']';
            return;
        }
        case T::object: {
            // nlohmann::json keeps members in a std::map: ascending byte order.
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ',';
                first = false;
                appendString(out, key);
                out += ':';
                appendValue(out, item, numbers, depth + 1);
            }
            out += '}';
            return;
        }
    }
}

}  // namespace

std::string dump(const nlohmann::json& value, Numbers numbers) {
    std::string out;
    append(out, value, numbers);
    return out;
}

}  // namespace mervana::json
