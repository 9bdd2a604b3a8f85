#pragma once
// Compact JSON writing shared by the agent and the service: no blanks between
// tokens, object members in ascending byte order of their names, numbers in
// their shortest form, and '<', '>' and '&' written as \u escapes so that a
// stored document can never be read as markup.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace mervana::json {

// Appends s as a quoted JSON string. Invalid UTF-8 bytes become U+FFFD so the
// output is always valid JSON.
void appendString(std::string& out, std::string_view s);

// Appends a 64-bit floating-point value in its shortest round-trip form:
// plain digits between 1e-6 and 1e21, exponent form outside.
void appendNumber(std::string& out, double value);

// How integers are written: as parsed, or as the 64-bit floating-point
// value they read as (so 12345678901234567890 becomes 12345678901234567000),
// the form other services' JSON decoders give them back in.
enum class Numbers { AsParsed, AsFloat64 };

// Appends any JSON value compactly with sorted object members. A value nested
// deeper than twice json::kMaxDepth throws std::length_error.
void append(std::string& out, const nlohmann::json& value, Numbers numbers = Numbers::AsParsed);

std::string dump(const nlohmann::json& value, Numbers numbers = Numbers::AsParsed);

}  // namespace mervana::json
