/*
 * Reads a request's unit, deposit and search into a scope, and turns that scope into SQL pieces
 * for a caller's query. Each piece appends the values for its own ? marks to the caller's list.
 * The calls must therefore follow the order in which the pieces stand in the query text.
 */
#include "service/src/stock/stock_view_scope.hpp"

#include "service/src/core/fields.hpp"
#include "service/src/db/search_fold.hpp"

namespace mervana::service {

namespace {
constexpr std::size_t kMaxSearch = 100;
}

StockViewScope readStockViewScope(RequestContext& ctx, Sql& sql) {
    StockViewScope scope{ctx.unitFromQuery(), std::nullopt, {}};
    if (const auto deposit = ctx.queryInt("deposito_id")) {
        // Checked here because balancesInScope filters by the deposit alone once one is chosen.
        if (!sql.exists("SELECT 1 FROM depositos WHERE id = ? AND unidade_id = ?", *deposit, scope.unit))
            throw ApiError(422, "O depósito informado não pertence a esta unidade.");
        scope.deposit = deposit;
    }
    const std::string search = ctx.queryText("busca");
    if (characterCount(search) > kMaxSearch)
        throw ApiError(400, "A busca deve ter no máximo " + std::to_string(kMaxSearch) + " caracteres.");
    if (!search.empty()) scope.pattern = likeContaining(foldForSearch(search));
    return scope;
}

std::string balancesInScope(const StockViewScope& scope, std::vector<SqlValue>& values) {
    if (scope.deposit) {
        values.emplace_back(*scope.deposit);
        return "(SELECT produto_id, quantidade FROM estoque WHERE deposito_id = ?)";
    }
    values.emplace_back(scope.unit);
    // Balances below zero count in the sum: 2000 in one deposit and -500 in another give 1500.
    return "(SELECT e.produto_id, SUM(e.quantidade) AS quantidade FROM estoque e "
           "JOIN depositos d ON d.id = e.deposito_id WHERE d.unidade_id = ? GROUP BY e.produto_id)";
}

std::string productSearch(const StockViewScope& scope, const std::string& alias, std::vector<SqlValue>& values,
                          const std::vector<std::string>& extraColumns) {
    if (scope.pattern.empty()) return {};
    // The parentheses keep the ORs together, so a match still has to meet the caller's other
    // conditions.
    std::string clause = " AND (mv_fold(" + alias + ".nome) LIKE ? ESCAPE '\\' OR " + alias +
                         ".codigo LIKE ? ESCAPE '\\' OR " + alias + ".codigo_barras LIKE ? ESCAPE '\\'";
    values.insert(values.end(), {scope.pattern, scope.pattern, scope.pattern});
    // Column names are spliced in unbound, so they must come from code, not from a request.
    for (const auto& column : extraColumns) {
        clause += " OR mv_fold(" + column + ") LIKE ? ESCAPE '\\'";
        values.emplace_back(scope.pattern);
    }
    return clause + ")";
}

}  // namespace mervana::service
