#pragma once
// Turning query rows into JSON records: each column under its name, by its
// SQLite type; the named flag columns become true or false.

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace mervana::service {

nlohmann::json rowObject(SQLite::Statement& row, const std::set<std::string>& flags = {"ativo"});

// Every row of an executed statement.
nlohmann::json allRows(SQLite::Statement& query, const std::set<std::string>& flags = {"ativo"});

}  // namespace mervana::service
