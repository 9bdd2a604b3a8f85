#pragma once
// The shop's settings as the business rules read them: a unit's own value,
// else the company-wide one, else the built-in default. Values are text
// ("SIM", "NAO", "FORNECEDOR", "20").

#include "service/src/db/sql.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervana::service {

// The value in force for the unit (nullopt: company-wide). A key without a
// built-in default and never stored reads as "".
std::string settingValue(Sql& sql, std::string_view key, std::optional<std::int64_t> unit);

// A yes/no setting: "SIM" (any letter case, and "S", "1", "TRUE") is yes.
bool settingIsYes(Sql& sql, std::string_view key, std::optional<std::int64_t> unit);

// The built-in default of a key, "" when it has none.
std::string_view settingDefault(std::string_view key);

}  // namespace mervana::service
