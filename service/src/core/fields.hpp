#pragma once
// Reading a request body's members with clear Portuguese refusals: a
// missing required value and a value of the wrong type are 422, naming the
// field.

#include "service/src/core/api_error.hpp"
#include "service/src/core/money.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace mervana::service {

// Text that must be present and not blank (trimmed unless trim is false).
// Texts never hold control characters or direction marks (a 422 naming the
// field); only notes typed in a text area (observacao, observacao_interna,
// descricao_curta) may hold line breaks. Tab is allowed everywhere.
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

// Money, a finite number from 0 to R$ 1.000.000.000,00, in cents (half a
// cent away from zero). A negative one is "<label> não pode ser negativo."
// and one above the bound names the field ("O campo valor deve ser de no
// máximo R$ 1.000.000.000,00."), both 422. A unit price reads the same way.
std::optional<Cents> optionalMoney(const nlohmann::json& body, const char* key, const char* label);
Cents requiredMoney(const nlohmann::json& body, const char* key, const char* label);
// A unit price or cost with up to four decimals, kept exactly (0.125 stays
// 0.125): a JSON number or a decimal text ("0.125", "0,125"). More decimals
// are refused, not rounded: "<Label> aceita no máximo quatro casas decimais
// (0.12345)."; negative and above-bound values as for money.
std::optional<UnitValue> optionalUnitValue(const nlohmann::json& body, const char* key, const char* label);
UnitValue requiredUnitValue(const nlohmann::json& body, const char* key, const char* label);
// A quantity in thousandths (a gram of a kilo): above 0 after rounding
// ("<label> deve ser maior que zero.") and at most 1.000.000.
Thousandths requiredQuantity(const nlohmann::json& body, const char* key, const char* label);

}  // namespace mervana::service
