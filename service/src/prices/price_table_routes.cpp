/*
 * Answers one GET route with the active products, priced, and with the stock that the chosen unit
 * holds of each. The query text grows a condition for each filter present while the bound values
 * grow in the same order, so the two must be changed together. Filter text from the request goes
 * in only as bound values, and the rows come back as JSON shaped by the kind of each column.
 */
#include "service/src/prices/price_table_routes.hpp"

#include "service/src/db/search_fold.hpp"
#include "service/src/db/sql.hpp"

#include <algorithm>
#include <cctype>

namespace mervana::service {
namespace {

using nlohmann::json;

// The unit limits only the balance: a product with no stock there is still listed, with 0.
json priceTable(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    std::string where;
    std::vector<SqlValue> values;
    values.reserve(6);  // the unit and at most five filter values
    // Bound first because its placeholder, in the stock subquery, stands ahead of the filters in
    // the finished text.
    values.emplace_back(unit);
    if (const std::string search = ctx.queryText("busca"); !search.empty()) {
        const std::string pattern = likeContaining(foldForSearch(search));
        where += " AND (mv_fold(p.nome) LIKE ? ESCAPE '\\' OR p.codigo LIKE ? ESCAPE '\\' "
                 "OR p.codigo_barras LIKE ? ESCAPE '\\')";
        // One pattern for three placeholders; only the name is folded on the database side as
        // well.
        values.insert(values.end(), {pattern, pattern, pattern});
    }
    if (const std::string category = ctx.queryText("categoria"); !category.empty()) {
        where += " AND p.categoria = ?";
        values.push_back(category);
    }
    if (const auto supplier = ctx.queryInt("fornecedor_id")) {
        where += " AND p.fornecedor_principal_id = ?";
        values.push_back(*supplier);
    }
    const JsonShape shape = JsonShape().flags({}).money({"custo", "preco"}).quantities({"estoque"});
    // Services are priced too; they simply hold no stock.
    return Sql(ctx.db).records(
        shape,
        "SELECT p.id, p.codigo, p.nome, p.categoria, CASE WHEN p.unidade = '' THEN 'UN' ELSE p.unidade END AS unidade, "
        "COALESCE(f.nome, '') AS fornecedor, p.custo, p.preco, COALESCE(s.quantidade, 0) AS estoque "
        "FROM produtos p LEFT JOIN contatos f ON f.id = p.fornecedor_principal_id "
        // The unit's balances summed once, not looked up product by product.
        "LEFT JOIN (SELECT e.produto_id, SUM(e.quantidade) AS quantidade FROM estoque e "
        " JOIN depositos d ON d.id = e.deposito_id WHERE d.unidade_id = ? GROUP BY e.produto_id) s "
        " ON s.produto_id = p.id WHERE p.ativo = 1" +
            where + " ORDER BY p.nome COLLATE NOCASE, p.id",
        values);
}

}  // namespace

void addPriceTableRoutes(Router& router) {
    router.add("GET", "/tabela-precos", Access::needs({"produtos_ver"}), priceTable);
}

}  // namespace mervana::service
