/*
 * Turns members of a parsed JSON body into typed values, or throws a 422 ApiError whose Portuguese
 * text is for the user. The readers look the member up first, so a missing one and a null one take
 * the same path: the optional readers give back nothing (or an empty text) and the required ones
 * refuse with "Informe ...". Money and quantities are read as plain numbers and held to their
 * bounds before they become integers; texts pass a character check before they are returned. No
 * state is kept between calls.
 */
#include "service/src/core/fields.hpp"

#include "service/src/core/text_characters.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace mervana::service {
namespace {

// The pointer leads into body, so it is good only while body lives unchanged. A body that is not
// an object has no members here: find gives end() for it, and the field counts as missing.
const nlohmann::json* member(const nlohmann::json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return nullptr;
    return &*it;
}

// Strips ASCII blanks, tabs and line ends only. A text of nothing else comes back empty, which is
// how a blank required text comes to be refused.
std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The fields typed in a text area, where a note may run over several lines.
constexpr std::array<std::string_view, 3> kFieldsWithLines = {"observacao", "observacao_interna", "descricao_curta"};

// Every text read from a body passes here, so no write stores a control
// character or a direction mark, whatever the screen or area.
void checkCharacters(const std::string& text, const char* key) {
    // The list holds string_views, so key is compared by content, not by pointer.
    const bool lines = std::find(kFieldsWithLines.begin(), kFieldsWithLines.end(), key) != kFieldsWithLines.end();
    const auto refused = refusedCharacter(text, lines);
    if (!refused) return;
    if (refused->invalidUtf8) throw ApiError(422, std::string("O campo ") + key + " deve ser um texto UTF-8 válido.");
    char code[16];
    // At least four hex digits, as code points are usually written: a bell character reads U+0007.
    // Even eight digits fit the buffer.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(refused->code));
    throw ApiError(422, std::string("O campo ") + key + " contém um caractere não permitido (" + code + ").");
}

// Being noreturn lets a reader end on this call with no return statement, as optionalInt does, and
// lets the callers go on to use the value without an else.
[[noreturn]] void wrongType(const char* key, const char* kind) {
    throw ApiError(422, std::string("O campo ") + key + " deve ser " + kind + ".");
}

// "o valor contado" at the start of a sentence.
std::string capitalised(const char* label) {
    std::string text = label;
    // The cast to unsigned char matters: toupper is undefined for a negative char, which a byte of
    // an accented letter can be.
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// The bounds of money, on a finite number (optionalNumber saw to that).
void checkMoney(double value, const char* key, const char* label) {
    // Tested on the number as sent, before rounding: -0.001 is refused although it would come to
    // zero cents.
    if (value < 0) throw ApiError(422, capitalised(label) + " não pode ser negativo.");
    if (value > reaisFromCents(kMaxCents))
        throw ApiError(422, std::string("O campo ") + key + " deve ser de no máximo " + reaisText(kMaxCents) + ".");
}

}  // namespace

std::string requiredText(const nlohmann::json& body, const char* key, const char* label, bool trim) {
    const auto* value = member(body, key);
    if (value && !value->is_string()) wrongType(key, "um texto");
    // A missing member becomes an empty text, so absent, null, empty and (when trimmed) blank
    // values share one refusal.
    std::string text = value ? value->get<std::string>() : std::string();
    if (trim) text = trimmed(text);
    if (text.empty()) throw ApiError(422, std::string("Informe ") + label + ".");
    // Runs after trimming, so a line break at either end of a one-line field is dropped, not
    // refused.
    checkCharacters(text, key);
    return text;
}

// An empty result does not tell a missing member from a blank one; a caller that must know has to
// look at the body itself.
std::string optionalText(const nlohmann::json& body, const char* key, bool trim) {
    const auto* value = member(body, key);
    if (!value) return {};
    if (!value->is_string()) wrongType(key, "um texto");
    std::string text = value->get<std::string>();
    if (trim) text = trimmed(text);
    checkCharacters(text, key);
    return text;
}

std::optional<std::int64_t> optionalInt(const nlohmann::json& body, const char* key) {
    const auto* value = member(body, key);
    if (!value) return std::nullopt;
    // A whole number above the largest signed integer is no id or count of
    // ours; read as one it would wrap round to a negative number.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        wrongType(key, "um número inteiro");
    // Also true of the unsigned kind, whose values too large for the signed type were refused
    // above, so the conversion keeps the value.
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // Below 9e15 a double still holds every whole number exactly (that ends at 2^53, about
        // 9.007e15), so the cast loses nothing: 3.0 is read as 3, while 3.5 and 1e16 are refused.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15) return static_cast<std::int64_t>(d);
    }
    wrongType(key, "um número inteiro");
}

// Only presence and type are checked: zero and negative numbers pass, so a caller that needs a
// range must test it.
std::int64_t requiredInt(const nlohmann::json& body, const char* key, const char* label) {
    const auto value = optionalInt(body, key);
    if (!value) throw ApiError(422, std::string("Informe ") + label + ".");
    return *value;
}

std::optional<bool> optionalBool(const nlohmann::json& body, const char* key) {
    const auto* value = member(body, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) wrongType(key, "verdadeiro ou falso");
    return value->get<bool>();
}

std::optional<double> optionalNumber(const nlohmann::json& body, const char* key) {
    const auto* value = member(body, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) wrongType(key, "um número");
    const double d = value->get<double>();
    if (!std::isfinite(d)) wrongType(key, "um número");
    return d;
}

double requiredNumber(const nlohmann::json& body, const char* key, const char* label) {
    const auto value = optionalNumber(body, key);
    if (!value) throw ApiError(422, std::string("Informe ") + label + ".");
    return *value;
}

std::optional<Cents> optionalMoney(const nlohmann::json& body, const char* key, const char* label) {
    const auto value = optionalNumber(body, key);
    if (!value) return std::nullopt;
    // The bounds come before the conversion, so centsFromReais gets only amounts from 0 to the
    // limit and its integers cannot overflow.
    checkMoney(*value, key, label);
    return centsFromReais(*value);
}

Cents requiredMoney(const nlohmann::json& body, const char* key, const char* label) {
    const auto value = optionalMoney(body, key, label);
    // Nothing here can only mean missing or null, since a bad value has already thrown.
    if (!value) throw ApiError(422, std::string("Informe ") + label + ".");
    return *value;
}

std::optional<UnitValue> optionalUnitValue(const nlohmann::json& body, const char* key, const char* label) {
    const auto* value = member(body, key);
    if (!value) return std::nullopt;
    std::optional<UnitValue> read;
    std::string written;
    if (value->is_number()) {
        const double d = value->get<double>();
        if (!std::isfinite(d)) wrongType(key, "um número");
        checkMoney(d, key, label);
        // An empty result is left for the message on decimals further down: 0.12345 ends there,
        // quoted as the JSON library prints it.
        read = unitValueFromReais(d);
        written = value->dump();
    } else if (value->is_string()) {
        written = trimmed(value->get<std::string>());
        // A blank text counts as no value, as null does, so requiredUnitValue answers it with
        // "Informe ...".
        if (written.empty()) return std::nullopt;
        // unitValueFromText takes no sign, so without this test "-1" would get the general refusal
        // instead of the one on negatives.
        if (written.front() == '-') throw ApiError(422, capitalised(label) + " não pode ser negativo.");
        read = unitValueFromText(written);
        // Only digits with more decimals are too precise; anything else is no number.
        const auto point = written.find_first_of(".,");
        // The shape is one to fifteen digits, a dot or comma, then at least five digits. "0.12345"
        // has its point at 1 and 7 characters, more than 1 + 5, so it is too precise; "1.234,56"
        // has a second mark and is refused as no number.
        const bool tooPrecise = point != std::string::npos && point > 0 && point <= 15 &&
                                written.find_first_not_of("0123456789") == point &&
                                written.find_first_not_of("0123456789", point + 1) == std::string::npos &&
                                written.size() > point + 5;
        if (!read && !tooPrecise) wrongType(key, "um número");
    } else {
        wrongType(key, "um número");
    }
    if (!read) throw ApiError(422, capitalised(label) + " aceita no máximo quatro casas decimais (" + written + ").");
    if (*read > unitValueFromCents(kMaxCents))
        throw ApiError(422, std::string("O campo ") + key + " deve ser de no máximo " + reaisText(kMaxCents) + ".");
    return read;
}

UnitValue requiredUnitValue(const nlohmann::json& body, const char* key, const char* label) {
    const auto value = optionalUnitValue(body, key, label);
    if (!value) throw ApiError(422, std::string("Informe ") + label + ".");
    return *value;
}

Thousandths requiredQuantity(const nlohmann::json& body, const char* key, const char* label) {
    const auto value = optionalNumber(body, key);
    if (!value) throw ApiError(422, std::string("Informe ") + label + ".");
    if (*value > quantityFromThousandths(kMaxThousandths))
        throw ApiError(422, std::string("O campo ") + key + " deve ser de no máximo 1.000.000.");
    const Thousandths quantity = thousandthsFrom(*value);
    // Tested after rounding: 0.0004 is above zero as sent but comes to 0 thousandths, and a line
    // with no quantity must not be stored.
    if (quantity <= 0) throw ApiError(422, capitalised(label) + " deve ser maior que zero.");
    return quantity;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one for each character:
// "ação" is 6 bytes and counts 4. A combining accent counts as a character of its own.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace mervana::service
