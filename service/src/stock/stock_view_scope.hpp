#pragma once
// What the stock views (critical stock, lots, stock value) read their rows
// within: the unit, a deposit of it when one is chosen, and the search over
// the products' names and codes. Read from the request and checked once, so
// the three views filter alike.

#include "service/src/core/request_context.hpp"
#include "service/src/db/sql.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervana::service {

struct StockViewScope {
    std::int64_t unit;
    std::optional<std::int64_t> deposit;  // one deposit of the unit, else all of them
    std::string pattern;                  // LIKE pattern of the folded search; empty: no search
};

// unidade_id (within the user's reach), deposito_id (a deposit of that unit,
// else 422) and busca (at most 100 characters, else 400).
StockViewScope readStockViewScope(RequestContext& ctx, Sql& sql);

// The SQL of a table `saldos(produto_id, quantidade)`: each product's balance
// in the scope's deposit, or summed over the unit's deposits. Its values are
// appended to `values`.
std::string balancesInScope(const StockViewScope& scope, std::vector<SqlValue>& values);

// " AND (...)" matching the product `alias` by name, code or barcode (plus
// the extra columns, searched the same way), or "" without a search. Its
// values are appended to `values`.
std::string productSearch(const StockViewScope& scope, const std::string& alias, std::vector<SqlValue>& values,
                          const std::vector<std::string>& extraColumns = {});

}  // namespace mervana::service
