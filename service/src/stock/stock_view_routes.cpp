#include "service/src/stock/stock_view_routes.hpp"

#include "service/src/core/money.hpp"
#include "service/src/stock/stock_view_scope.hpp"

#include <algorithm>

namespace mervana::service {
namespace {

using nlohmann::json;

// A stock's worth at a price in cents. A balance below zero (a late offline
// sale sold what the count had not seen) is worth nothing rather than a debt.
Cents worth(Cents price, Thousandths balance) {
    return balance > 0 ? lineTotal(price, balance) : 0;
}

// The goods (services hold no stock) of the scope with their balance there.
std::string goodsWithBalances(const StockViewScope& scope, std::vector<SqlValue>& values) {
    return "SELECT p.id, p.codigo, p.nome, p.custo, p.preco, p.estoque_minimo, COALESCE(b.quantidade, 0) AS saldo "
           "FROM produtos p LEFT JOIN " + balancesInScope(scope, values) + " b ON b.produto_id = p.id "
           "WHERE p.tipo_cadastro = 'PRODUTO'";
}

// The active goods with a minimum whose balance has come down to it or below:
// at the minimum is already the moment to buy again.
json critical(RequestContext& ctx) {
    Sql sql(ctx.db);
    const auto scope = readStockViewScope(ctx, sql);
    std::vector<SqlValue> values;
    std::string query = goodsWithBalances(scope, values) +
                        " AND p.ativo = 1 AND p.estoque_minimo > 0 AND COALESCE(b.quantidade, 0) <= p.estoque_minimo";
    query += productSearch(scope, "p", values);
    query += " ORDER BY p.nome COLLATE NOCASE, p.id";
    json rows = json::array();
    Cents atCost = 0;
    sql.visitRows(query, values, [&](const Row& r) {
        const Thousandths balance = r.integer("saldo");
        atCost += worth(r.integer("custo"), balance);
        rows.push_back({{"id", r.integer("id")},
                        {"codigo", r.text("codigo")},
                        {"nome", r.text("nome")},
                        {"quantidade", quantityFromThousandths(balance)},
                        {"estoque_minimo", quantityFromThousandths(r.integer("estoque_minimo"))},
                        {"custo", reaisFromCents(r.integer("custo"))},
                        {"preco", reaisFromCents(r.integer("preco"))}});
    });
    return {{"linhas", std::move(rows)}, {"patrimonio_custo", reaisFromCents(atCost)}};
}

// Every good with stock in the scope, valued at cost and at sale price.
json stockValue(RequestContext& ctx) {
    Sql sql(ctx.db);
    const auto scope = readStockViewScope(ctx, sql);
    std::vector<SqlValue> values;
    std::string query = goodsWithBalances(scope, values) + " AND b.quantidade > 0";
    query += productSearch(scope, "p", values);
    query += " ORDER BY p.nome COLLATE NOCASE, p.id";
    json rows = json::array();
    sql.visitRows(query, values, [&](const Row& r) {
        const Thousandths balance = r.integer("saldo");
        const Cents cost = r.integer("custo"), price = r.integer("preco");
        rows.push_back({{"id", r.integer("id")},
                        {"codigo", r.text("codigo")},
                        {"nome", r.text("nome")},
                        {"quantidade", quantityFromThousandths(balance)},
                        {"custo", reaisFromCents(cost)},
                        {"preco", reaisFromCents(price)},
                        {"valor_custo", reaisFromCents(worth(cost, balance))},
                        {"valor_venda", reaisFromCents(worth(price, balance))}});
    });
    return rows;
}

}  // namespace

void addStockViewRoutes(Router& router) {
    router.add("GET", "/estoque-v28/critico", Access::needs({"produtos_ver"}), critical);
    router.add("GET", "/patrimonio-v28", Access::needs({"produtos_ver"}), stockValue);
}

}  // namespace mervana::service
