#pragma once
// Reading a request body's members with clear Portuguese refusals: a
// missing required value and a value of the wrong type are 422, naming the
// field.

#include "service/src/core/api_error.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace mervana::service {

// Text that must be present and not blank (trimmed unless trim is false).
std::string requiredText(const nlohmann::json& body, const char* key, const char* label, bool trim = true);
// Text that may be missing or null (then empty), trimmed unless trim is false.
std::string optionalText(const nlohmann::json& body, const char* key, bool trim = true);

// Integers: a JSON integer, or a number with no fraction.
std::optional<std::int64_t> optionalInt(const nlohmann::json& body, const char* key);
std::int64_t requiredInt(const nlohmann::json& body, const char* key, const char* label);

// true or false only: a 0 or "sim" is more likely a mistake than a choice.
std::optional<bool> optionalBool(const nlohmann::json& body, const char* key);

std::optional<double> optionalNumber(const nlohmann::json& body, const char* key);
double requiredNumber(const nlohmann::json& body, const char* key, const char* label);

// Characters, not bytes: limits are told to users in characters, and
// accented letters take more than one byte in UTF-8.
std::size_t characterCount(std::string_view text);

// Money rounded to cents.
double roundCents(double value);

}  // namespace mervana::service
