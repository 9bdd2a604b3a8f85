/*
 * Folds text to a plain lower-case form for searching, and offers the same fold to SQL, so a typed
 * term and a stored column are compared after identical treatment. The input is walked once: ASCII
 * takes a short path, while other bytes are decoded as UTF-8 and then replaced, dropped or copied.
 * A connection needs the function registered before it prepares a statement that names mv_fold.
 */
#include "service/src/db/search_fold.hpp"

#include <sqlite3.h>

#include <cstdint>

namespace mervana::service {
namespace {

// U+00C0 to U+00FF, each as what it folds to; empty: kept as it is.
constexpr const char* kLatin1[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // À..Ï
    "d", "n", "o", "o", "o", "o", "o", "",  "o", "u", "u", "u", "u", "y", "",  "ss",  // Ð..ß
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // à..ï
    "d", "n", "o", "o", "o", "o", "o", "",  "o", "u", "u", "u", "u", "y", "",  "y",   // ð..ÿ
};

// The length of the UTF-8 sequence starting at `i` and its code point, or 0
// when the bytes there are not a well-formed sequence.
std::size_t decode(std::string_view s, std::size_t i, std::uint32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2. Ç
    // is C3 87: (0x03 << 6) | 0x07 = 0xC7.
    if (b(0) >= 0xC2 && b(0) <= 0xDF && cont(1)) {
        cp = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        return 2;
    }
    if (b(0) >= 0xE0 && b(0) <= 0xEF && cont(1) && cont(2)) {
        cp = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        // A value below 0x800 fits in two bytes, so the three-byte form is overlong and refused.
        return cp >= 0x800 ? 3 : 0;
    }
    // Four-byte sequences end here too; the caller then copies them byte by byte, which leaves an
    // emoji unchanged.
    return 0;
}

void foldFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // Asked after sqlite3_value_text, which may convert the value: the size must be that of the
    // UTF-8 form.
    const int size = sqlite3_value_bytes(argv[0]);
    const std::string folded = foldForSearch(std::string_view(text ? text : "", static_cast<std::size_t>(size)));
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since `folded` is gone when this returns.
    sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::string foldForSearch(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t length = decode(text, i, cp);
        if (length == 0) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Ç (0xC7) takes entry 7, "c". The entry of × (0xD7) is empty, so it reaches the last
        // branch and is copied.
        if (cp >= 0xC0 && cp <= 0xFF && *kLatin1[cp - 0xC0]) out += kLatin1[cp - 0xC0];
        else if (cp >= 0x300 && cp <= 0x36F) {
            // a combining accent, as in text written decomposed: dropped
        } else out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

void addSearchFold(sqlite3* db) {
    sqlite3_create_function_v2(db, "mv_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               foldFunction, nullptr, nullptr, nullptr);
}

}  // namespace mervana::service
