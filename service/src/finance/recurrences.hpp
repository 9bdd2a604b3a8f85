#pragma once
// Recurring entries: monthly templates of a unit (rent, a service plan), and
// the accounts generated from them, one per template and month. The month
// is written on the account (recorrencia_mes) and is unique per template, so
// generating again up to the same day creates nothing.

#include "service/src/db/sql.hpp"
#include "service/src/finance/calendar_days.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace mervana::service {

// The furthest ahead entries may be generated: two years from today.
inline constexpr int kRecurrenceHorizonDays = 731;

// Reads and checks a template from a request body (the account's fields
// plus dia_vencimento, inicio, fim and ativo) and writes it in the caller's
// transaction; answers its id.
std::int64_t insertRecurrence(Sql& sql, std::int64_t unit, const std::string& kind, const nlohmann::json& body);
nlohmann::json recurrenceRecords(Sql& sql, std::int64_t unit, std::optional<std::int64_t> id = std::nullopt);

// For each active template of the unit, the accounts of the months from its
// first one (or the month after the last generated) whose due date is on or
// before `limit`, and not after its last month. Answers how many it created.
int generateRecurringEntries(Sql& sql, std::int64_t unit, Day limit, std::optional<std::int64_t> user);

}  // namespace mervana::service
