#include "service/src/fiscal/sale_invoice_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/core/money.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"

namespace mervana::service {
namespace {

using nlohmann::json;

constexpr char kModule[] = "Fiscal";

// The order that stands for a sale of the point of sale in its invoice: the
// same client, items and totals, already FINALIZADO and naming the sale. It
// is a record only: the sale already moved the stock, the till and the
// receivables, so nothing of those is booked again. Asked twice, it answers
// the same order.
json prepareOrder(RequestContext& ctx) {
    const auto saleId = ctx.idParam("id");
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const auto sale = sql.one("SELECT unidade_id, cliente_id, vendedor_id, forma_pagamento, total, status, vendido_em, "
                              "pedido_venda_id FROM vendas WHERE id = ?",
                              saleId);
    if (!sale) throw ApiError(404, "Venda não encontrada.");
    ctx.requireUnit(sale->integer("unidade_id"));
    if (sale->text("status") == "CANCELADA") throw ApiError(409, "Esta venda foi cancelada e não recebe NF-e.");
    // A sale finalised from an order already has it; a prepared one is found
    // by the sale it names.
    if (const auto own = sale->optionalInteger("pedido_venda_id")) return {{"pedido_id", *own}};
    if (const auto prepared = sql.one("SELECT id FROM pedidos_venda WHERE venda_id = ? ORDER BY id LIMIT 1", saleId))
        return {{"pedido_id", prepared->integer("id")}};

    const auto items = sql.all("SELECT produto_id, quantidade, preco_unitario, total FROM venda_itens WHERE venda_id = ? "
                               "ORDER BY id",
                               saleId);
    if (items.empty()) throw ApiError(409, "Esta venda não tem itens.");
    Cents subtotal = 0;
    for (const auto& item : items) subtotal += item.integer("total");
    const Cents total = sale->integer("total");
    if (total > subtotal)
        throw ApiError(409, "O total da venda (" + reaisText(total) + ") passa a soma dos seus itens (" +
                                reaisText(subtotal) + "): não há como emitir a sua NF-e.");
    const std::string at = sale->text("vendido_em");
    const std::string now = storedNow();
    const std::int64_t orderId = sql.insert(
        "INSERT INTO pedidos_venda (unidade_id, cliente_id, vendedor_id, usuario_id, forma_pagamento, parcelas, subtotal, "
        "desconto, total, observacao, status, venda_id, criado_em, atualizado_em, finalizado_em) "
        "VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?, 'FINALIZADO', ?, ?, ?, ?)",
        sale->integer("unidade_id"), sale->optionalInteger("cliente_id"), sale->optionalInteger("vendedor_id"),
        ctx.signedIn().id, sale->text("forma_pagamento"), subtotal, subtotal - total, total,
        "Pedido que representa a venda #" + std::to_string(saleId) + " do PDV na emissão da NF-e.", saleId, at, now, at);
    for (const auto& item : items)
        // The counter keeps prices in cents; orders in ten-thousandths.
        sql.run("INSERT INTO pedido_venda_itens (pedido_id, produto_id, quantidade, preco, desconto, total) "
                "VALUES (?, ?, ?, ?, 0, ?)",
                orderId, item.integer("produto_id"), item.integer("quantidade"),
                unitValueFromCents(item.integer("preco_unitario")), item.integer("total"));
    logActivity(ctx, {kModule, "Pedido preparado para NF-e", std::to_string(orderId),
                      "Pedido #" + std::to_string(orderId) + " preparado para a NF-e da venda #" + std::to_string(saleId) +
                          " (" + reaisText(total) + ")",
                      sale->integer("unidade_id")});
    tx.commit();
    ctx.status = 201;
    return {{"pedido_id", orderId}};
}

}  // namespace

void addSaleInvoiceRoutes(Router& router) {
    router.add("POST", "/fiscal/vendas/{id}/preparar-pedido", Access::administrator(), prepareOrder);
}

}  // namespace mervana::service
