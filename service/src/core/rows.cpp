/*
 * Builds JSON from SQLite results, one object per row keyed by column name, with allRows stepping
 * the statement and rowObject converting the row it stands on.
 */
#include "service/src/core/rows.hpp"

namespace mervana::service {

nlohmann::json rowObject(SQLite::Statement& row, const std::set<std::string>& flags) {
    nlohmann::json object = nlohmann::json::object();
    for (int i = 0; i < row.getColumnCount(); ++i) {
        const auto column = row.getColumn(i);
        const std::string name = row.getColumnName(i);
        if (flags.count(name)) {
            // A flag is never null in the answer: NULL and 0 give false, 2 gives true.
            object[name] = !column.isNull() && column.getInt64() != 0;
        } else if (column.isNull()) {
            object[name] = nullptr;
        } else if (column.isInteger()) {
            object[name] = column.getInt64();
        } else if (column.isFloat()) {
            object[name] = column.getDouble();
        } else {
            object[name] = column.getString();
        }
    }
    return object;
}

nlohmann::json allRows(SQLite::Statement& query, const std::set<std::string>& flags) {
    // Starts as an array so that a query without rows gives [] and not null.
    nlohmann::json rows = nlohmann::json::array();
    while (query.executeStep()) rows.push_back(rowObject(query, flags));
    return rows;
}

}  // namespace mervana::service
