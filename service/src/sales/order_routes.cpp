/*
 * Serves the requests that read, create and edit one sales order, and binds the finalise and
 * reopen handlers declared in order_finalisation.hpp. A handler settles who is asking and for
 * which unit, turns the JSON body into a NewOrder, and leaves the business rules and the SQL to
 * insertOrder or updateOrder. Both writes share one WriteTransaction with their activity entry,
 * and commit comes last, so order and entry are stored together.
 */
#include "service/src/sales/order_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/sales/order_finalisation.hpp"
#include "service/src/sales/orders.hpp"

namespace mervana::service {
namespace {

using nlohmann::json;

constexpr char kModule[] = "Vendas";

// An order of a unit the user cannot reach is answered as no order at all.
std::int64_t reachableOrderUnit(RequestContext& ctx, Sql& sql, std::int64_t id) {
    const auto row = sql.one("SELECT unidade_id FROM pedidos_venda WHERE id = ?", id);
    if (!row || !ctx.signedIn().reaches(row->integer("unidade_id"))) throw ApiError(404, "Pedido não encontrado.");
    return row->integer("unidade_id");
}

// The order body as the form sends it, new or edited.
NewOrder readOrderBody(RequestContext& ctx) {
    // Leaves unit, quote and pricedAt unset: the caller fills in the unit, and an empty pricedAt
    // means today's catalogue.
    const auto& body = ctx.body();
    NewOrder order;
    order.client = optionalInt(body, "cliente_id");
    order.seller = optionalInt(body, "vendedor_id");
    order.user = ctx.signedIn().id;
    order.mayDiscount = ctx.signedIn().may(kDiscountPermission);
    order.formaPagamento = requiredText(body, "forma_pagamento", "a forma de pagamento");
    // An absent value counts as one instalment; the range 1 to 36 is checked later, in checkOrder.
    order.parcelas = optionalInt(body, "parcelas").value_or(1);
    order.desconto = optionalMoney(body, "desconto", "o desconto").value_or(0);
    order.observacao = optionalText(body, "observacao", false);
    order.observacaoInterna = optionalText(body, "observacao_interna", false);
    order.lines = readOrderItems(body);
    order.at = storedNow();
    return order;
}

json oneOrder(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    reachableOrderUnit(ctx, sql, id);
    // An unknown id was already answered with 404 by the call above, so the optional is read
    // without a test.
    return *orderDocument(sql, id);
}

json createOrder(RequestContext& ctx) {
    // A new order has no stored unit to go by, so the body names it and requireUnit rules on it
    // before the rest is read.
    const auto unit = requiredInt(ctx.body(), "unidade_id", "a unidade");
    ctx.requireUnit(unit);
    NewOrder order = readOrderBody(ctx);
    order.unit = unit;

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const auto [id, totals] = insertOrder(sql, order);
    const Cents total = totals.total;
    logActivity(ctx, {kModule, "Pedido criado", std::to_string(id),
                      "Pedido #" + std::to_string(id) + ": " + std::to_string(order.lines.size()) +
                          (order.lines.size() == 1 ? " item, " : " itens, ") + reaisText(total) + " em " +
                          order.formaPagamento,
                      unit});
    tx.commit();
    ctx.status = 201;
    return {{"id", id}, {"total", reaisFromCents(total)}};
}

json editOrder(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    // Parsed before the lock is taken, so a malformed body is refused without holding up other
    // writers.
    NewOrder order = readOrderBody(ctx);

    Sql sql(ctx.db);
    // Read again under the write lock: an order finalised meanwhile is refused.
    WriteTransaction tx(ctx.db);
    const std::int64_t unit = reachableOrderUnit(ctx, sql, id);
    // updateOrder takes the unit from the stored row again; here it mainly serves the activity
    // entry.
    order.unit = unit;
    const Cents total = updateOrder(sql, id, order).total;
    logActivity(ctx, {kModule, "Pedido editado", std::to_string(id),
                      "Pedido #" + std::to_string(id) + " editado: " + std::to_string(order.lines.size()) +
                          (order.lines.size() == 1 ? " item, " : " itens, ") + reaisText(total) + " em " +
                          order.formaPagamento,
                      unit});
    tx.commit();
    return {{"id", id}, {"total", reaisFromCents(total)}};
}

}  // namespace

// Permissions are bound here, while the unit is checked inside the handlers, since it depends on
// the order or the body.
void addOrderRoutes(Router& router) {
    router.add("GET", "/pedidos-venda/{id}", Access::needs({"vendas_ver"}), oneOrder);
    router.add("POST", "/pedidos-venda", Access::needs({"pdv_vender"}), createOrder);
    // Editing and reopening undo a sale: the screens offer them to the administrator.
    router.add("PUT", "/pedidos-venda/{id}", Access::needs({"vendas_cancelar"}), editOrder);
    router.add("POST", "/pedidos-venda/{id}/finalizar", Access::needs({"pdv_vender"}), finaliseOrder);
    router.add("POST", "/pedidos-venda/{id}/reabrir", Access::needs({"vendas_cancelar"}), reopenOrder);
}

}  // namespace mervana::service
