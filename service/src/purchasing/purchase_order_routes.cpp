/*
 * Keeps purchase orders from creation to the moment they become a purchase. newOrder stores the
 * header and its items without touching stock or accounts; receiveOrder later reads them back,
 * turns them into a NewPurchase and leaves stock, costs and payables to bookPurchase. The order's
 * status and compra_id, both written at reception, link the two and stop a second reception.
 * Opening or receiving one order passes through reachableOrder, so an order of another unit looks
 * missing. Each writing route runs in one WriteTransaction, committed after its activity entry.
 */
#include "service/src/purchasing/purchase_order_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/contacts/linked_record.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/finance/accounts.hpp"
#include "service/src/finance/calendar_days.hpp"
#include "service/src/purchasing/purchases.hpp"
#include "service/src/settings/settings.hpp"

#include <algorithm>
#include <chrono>

namespace mervana::service {
namespace {

using nlohmann::json;

constexpr char kModule[] = "Compras";
// A payment term of up to ten years; longer is a typing mistake.
constexpr std::int64_t kMaxTermDays = 3650;
// The list answers the newest orders; a shop receives what it ordered, so
// older ones are history.
constexpr std::int64_t kDefaultListLimit = 500;
constexpr std::int64_t kMaxListLimit = 1000;

const JsonShape kOrderShape = JsonShape().flags({}).money({"subtotal", "desconto", "total"});

json orderList(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    // A limit left out gives 500; one outside the range is pulled to its nearest end, so 0 gives 1
    // and 5000 gives 1000.
    const auto limit = std::clamp<std::int64_t>(ctx.queryInt("limite").value_or(kDefaultListLimit), 1, kMaxListLimit);
    return Sql(ctx.db).records(
        kOrderShape,
        "SELECT o.id, o.criado_em, COALESCE(f.nome, '') AS fornecedor, o.fornecedor_id, o.previsao_entrega, "
        "o.prazo_pagamento_dias, o.forma_pagamento, o.status, o.subtotal, o.desconto, o.total, o.compra_id, "
        "u.nome AS unidade FROM pedidos_compra o JOIN unidades u ON u.id = o.unidade_id "
        "LEFT JOIN contatos f ON f.id = o.fornecedor_id WHERE o.unidade_id = ? "
        "ORDER BY o.criado_em DESC, o.id DESC LIMIT ?",
        unit, limit);
}

// An order of a unit the user cannot reach is answered as no order at all.
Row reachableOrder(RequestContext& ctx, Sql& sql, std::int64_t id) {
    auto row = sql.one("SELECT id, unidade_id, fornecedor_id, prazo_pagamento_dias, forma_pagamento, desconto, "
                       "observacao, status, compra_id FROM pedidos_compra WHERE id = ?",
                       id);
    if (!row || !ctx.signedIn().reaches(row->integer("unidade_id")))
        throw ApiError(404, "Pedido de compra não encontrado.");
    return std::move(*row);
}

// Every header key is shown to the user as a label, so the header holds
// only what a person reads on the order.
json oneOrder(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    // Called for its refusal alone; the header is read again below with the names that people see.
    reachableOrder(ctx, sql, id);
    // The left joins keep an order that has no supplier or whose user is not found; the name then
    // comes out empty.
    const auto head = sql.one(
        "SELECT o.id, o.criado_em, COALESCE(f.nome, '') AS fornecedor, o.previsao_entrega, o.prazo_pagamento_dias, "
        "o.forma_pagamento, o.subtotal, o.desconto, o.total, o.observacao, o.status, o.compra_id, u.nome AS unidade, "
        "COALESCE(us.nome, '') AS usuario_nome FROM pedidos_compra o JOIN unidades u ON u.id = o.unidade_id "
        "LEFT JOIN contatos f ON f.id = o.fornecedor_id LEFT JOIN usuarios us ON us.id = o.usuario_id WHERE o.id = ?",
        id);
    auto items = sql.records(JsonShape().flags({}).money({"total"}).unitValues({"preco_unitario"}).quantities({"quantidade"}),
                             "SELECT i.produto_id, p.codigo, p.nome AS produto, i.quantidade, i.preco AS preco_unitario, "
                             "i.total FROM pedido_compra_itens i JOIN produtos p ON p.id = i.produto_id "
                             "WHERE i.pedido_id = ? ORDER BY i.id",
                             id);
    return {{"cabecalho", head->json(kOrderShape)}, {"itens", std::move(items)}};
}

// Reads and checks the whole body first, then opens the write transaction, so a malformed request
// is refused without holding the write lock. Checks that need the database (supplier, products)
// run inside it, before the insert.
json newOrder(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto unit = requiredInt(body, "unidade_id", "a unidade");
    ctx.requireUnit(unit);
    const auto supplier = optionalInt(body, "fornecedor_id");
    const std::string delivery = optionalDay(body, "previsao_entrega", "previsão de entrega");
    const std::int64_t term = optionalInt(body, "prazo_pagamento_dias").value_or(0);
    // Zero is allowed and is also what a missing term means: payment falls due on the day of
    // reception, unless the receipt names another.
    if (term < 0 || term > kMaxTermDays)
        throw ApiError(422, "O prazo de pagamento deve ser de 0 a " + std::to_string(kMaxTermDays) + " dias.");
    const std::string payment = boundedPurchaseText(body, "forma_pagamento", "A forma de pagamento", 40);
    const Cents discount = optionalMoney(body, "desconto", "o desconto").value_or(0);
    const std::string note = boundedPurchaseText(body, "observacao", "A observação", 1000);
    const std::vector<PurchaseLine> lines = readPurchaseItems(body);

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    checkLink(sql, kLinkSupplier, supplier);
    checkPurchaseLines(sql, lines);
    const Cents subtotal = linesTotal(lines);
    // Must come before the subtraction, which would otherwise give an order with a negative total.
    checkPurchaseDiscount(discount, subtotal);
    const Cents total = subtotal - discount;
    const std::int64_t id = sql.insert(
        "INSERT INTO pedidos_compra (unidade_id, fornecedor_id, usuario_id, previsao_entrega, prazo_pagamento_dias, "
        "forma_pagamento, subtotal, desconto, total, observacao, criado_em) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        unit, supplier, ctx.signedIn().id, delivery, term, payment, subtotal, discount, total, note, storedNow());
    // The stored discount is worked back from the line: 2 units at R$ 10,00 with a line total of
    // R$ 18,00 give R$ 20,00 - R$ 18,00 = R$ 2,00. It uses lineTotalAt, as readPurchaseItems did,
    // so both round the gross alike.
    for (const auto& line : lines)
        sql.run("INSERT INTO pedido_compra_itens (pedido_id, produto_id, quantidade, preco, desconto, total) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                id, line.product, line.quantity, line.unitCost, lineTotalAt(line.unitCost, line.quantity) - line.total,
                line.total);
    logActivity(ctx, {kModule, "Pedido de compra criado", std::to_string(id),
                      "Pedido de compra #" + std::to_string(id) + ": " + std::to_string(lines.size()) +
                          (lines.size() == 1 ? " item, " : " itens, ") + reaisText(total),
                      unit});
    tx.commit();
    ctx.status = 201;
    return {{"id", id}, {"total", reaisFromCents(total)}};
}

// Turns the stored order into a purchase. The body supplies the deposit and may override payment
// method, due day and note; products, quantities, prices, supplier and discount come from the
// order, so it is booked in full as ordered.
json receiveOrder(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    const auto& body = ctx.body();
    const auto deposit = requiredInt(body, "deposito_id", "o depósito");
    const std::string document = boundedPurchaseText(body, "documento", "O documento", 60);
    const std::string payment = boundedPurchaseText(body, "forma_pagamento", "A forma de pagamento", 40);
    const std::string due = optionalDay(body, "vencimento", "vencimento");
    const std::string note = boundedPurchaseText(body, "observacao", "A observação", 1000);

    Sql sql(ctx.db);
    // The order is read again under the write lock: of two receipts sent at
    // once, the second finds it received and books nothing.
    WriteTransaction tx(ctx.db);
    const Row order = reachableOrder(ctx, sql, id);
    // The status is set to RECEBIDO further down, in this same transaction, together with
    // compra_id, which is why the message can name the purchase.
    if (order.text("status") == "RECEBIDO")
        throw ApiError(409, "Este pedido de compra já foi recebido (compra #" +
                                std::to_string(order.integer("compra_id")) + ").");
    const std::int64_t unit = order.integer("unidade_id");

    NewPurchase p;
    p.unit = unit;
    p.deposit = deposit;
    p.supplier = order.optionalInteger("fornecedor_id");
    p.user = ctx.signedIn().id;
    p.origem = purchase_origin::kOrder;
    p.documento = document;
    // What the receipt says wins over what the order expected.
    p.formaPagamento = payment.empty() ? order.text("forma_pagamento") : payment;
    p.desconto = order.integer("desconto");
    p.observacao = note.empty() ? order.text("observacao") : note;
    p.at = storedNow();
    // Due on the receipt's day when given, else the order's term from today.
    p.vencimento = !due.empty() ? due
                                : dayText(today(sql) + std::chrono::days(order.integer("prazo_pagamento_dias")));
    // The stored totals are already net of each line's discount, so they are carried over and not
    // worked out again from quantity and price.
    for (const auto& item : sql.all("SELECT produto_id, quantidade, preco, total FROM pedido_compra_itens "
                                    "WHERE pedido_id = ? ORDER BY id",
                                    id))
        p.lines.push_back({item.integer("produto_id"), item.integer("quantidade"), item.integer("preco"),
                           item.integer("total")});
    p.updateCosts = settingIsYes(sql, "compra_atualiza_custo", unit);
    // With the setting off no payable is made, though the purchase still stores its due day.
    if (settingIsYes(sql, "compra_gera_financeiro", unit)) {
        // One account for the whole amount: lines of R$ 200,00 with an order discount of R$ 20,00
        // owe R$ 180,00. The last field, the instalment label, stays empty.
        p.payables = {{linesTotal(p.lines) - p.desconto, p.vencimento, document, ""}};
    }
    // Products and deposit are checked anew in this call, since they may have changed after the
    // order was placed; a refusal leaves the order unreceived.
    const BookedPurchase booked = bookPurchase(sql, p);
    sql.run("UPDATE pedidos_compra SET status = 'RECEBIDO', compra_id = ?, recebido_em = ? WHERE id = ?", booked.id,
            p.at, id);
    logActivity(ctx, {kModule, "Pedido de compra recebido", std::to_string(id),
                      "Pedido de compra #" + std::to_string(id) + " recebido na compra #" + std::to_string(booked.id) +
                          ": " + reaisText(booked.total),
                      unit});
    // Purchase, stock, payables and the order's new status become permanent together.
    tx.commit();
    ctx.status = 201;
    return {{"compra_id", booked.id}, {"contas_pagar_geradas", booked.payablesCreated}};
}

}  // namespace

void addPurchaseOrderRoutes(Router& router) {
    router.add("GET", "/pedidos-compra", Access::needs({"compras_ver", "compras_criar"}), orderList);
    router.add("GET", "/pedidos-compra/{id}", Access::needs({"compras_ver", "compras_criar"}), oneOrder);
    router.add("POST", "/pedidos-compra", Access::needs({"compras_criar"}), newOrder);
    router.add("POST", "/pedidos-compra/{id}/receber", Access::needs({"compras_criar"}), receiveOrder);
}

}  // namespace mervana::service
