/*
 * Serves the sales endpoints: a POST goes straight to recordSale, while the two GET handlers read
 * vendas and add the names of linked records. Both reads are bound to a unit, but in a different
 * order: the list takes its unit from the query before reading, and the single sale learns it from
 * the row it found.
 */
#include "service/src/sales/sale_routes.hpp"

#include "service/src/db/sql.hpp"
#include "service/src/sales/record_sale.hpp"

namespace mervana::service {
namespace {

// Shared by both reads so their amounts are formatted alike; the list selects neither
// valor_recebido nor troco, which serve the single sale.
const JsonShape kSaleShape = JsonShape().money({"subtotal", "desconto", "total", "valor_recebido", "troco"});

nlohmann::json oneSale(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    // Client, seller and deposit are left joins, so a sale without one of them is still found,
    // with a null name, instead of answering 404.
    const auto head = sql.one("SELECT v.id, v.unidade_id, v.vendido_em, c.nome AS cliente, s.nome AS vendedor, "
                              "u.nome AS unidade, d.nome AS deposito, v.origem, v.forma_pagamento, v.status, "
                              "v.subtotal, v.desconto, v.total, v.valor_recebido, v.troco, v.observacao, "
                              "v.cliente_id, v.vendedor_id, v.deposito_id, v.caixa_terminal_id "
                              "FROM vendas v JOIN unidades u ON u.id = v.unidade_id "
                              "LEFT JOIN contatos c ON c.id = v.cliente_id LEFT JOIN vendedores s ON s.id = v.vendedor_id "
                              "LEFT JOIN depositos d ON d.id = v.deposito_id WHERE v.id = ?",
                              id);
    if (!head) throw ApiError(404, "Venda não encontrada.");
    // The unit is checked before the items are read, so a refused caller costs no second query.
    ctx.requireUnit(head->integer("unidade_id"));
    // Price, quantity and total are those stored with the sale, while code, name and measure come
    // from the product as it is now: a renamed product shows its new name on old sales.
    auto lines = sql.records(JsonShape().money({"preco_unitario", "total"}).quantities({"quantidade"}),
                             "SELECT p.codigo, p.nome AS produto, i.produto_id, p.unidade, i.quantidade, "
                             "i.preco_unitario, i.total FROM venda_itens i JOIN produtos p ON p.id = i.produto_id "
                             "WHERE i.venda_id = ? ORDER BY i.id",
                             id);
    return {{"cabecalho", head->json(kSaleShape)}, {"itens", std::move(lines)}};
}

// Ordered by when the sale was made, not when it arrived, so a late offline sale appears among
// those of its own day and may fall beyond the limit. The id settles ties between sales of the
// same moment.
nlohmann::json saleList(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    const auto limit = ctx.limitFromQuery(1000);
    return Sql(ctx.db).records(kSaleShape,
                               "SELECT v.id, v.unidade_id, v.vendido_em, v.status, v.forma_pagamento, v.subtotal, "
                               "v.desconto, v.total, v.origem, c.nome AS cliente, s.nome AS vendedor "
                               "FROM vendas v LEFT JOIN contatos c ON c.id = v.cliente_id "
                               "LEFT JOIN vendedores s ON s.id = v.vendedor_id "
                               "WHERE v.unidade_id = ? ORDER BY v.vendido_em DESC, v.id DESC LIMIT ?",
                               unit, limit);
}

}  // namespace

void addSaleRoutes(Router& router) {
    router.add("POST", "/vendas", Access::needs({"pdv_vender"}), recordSale);
    router.add("GET", "/vendas", Access::needs({"vendas_ver", "dashboard"}), saleList);
    router.add("GET", "/vendas/{id}", Access::needs({"vendas_ver", "pdv_vender"}), oneSale);
}

}  // namespace mervana::service
