#include "service/src/sales/order_finalisation.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/cash/shifts.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/finance/calendar_days.hpp"
#include "service/src/sales/discount_rights.hpp"
#include "service/src/sales/orders.hpp"
#include "service/src/sales/payment_forms.hpp"
#include "service/src/sales/sale_receivables.hpp"
#include "service/src/sales/sellers.hpp"
#include "service/src/settings/settings.hpp"
#include "service/src/stock/stock.hpp"

#include <algorithm>
#include <chrono>
#include <map>

namespace mervana::service {
namespace {

using nlohmann::json;

constexpr char kModule[] = "Vendas";
// An order on account falls due a month after it is finalised, and each
// further instalment a month after the one before.
constexpr int kInstalmentDays = 30;

std::string orderName(std::int64_t id) { return "O pedido #" + std::to_string(id); }

// The order under the write lock; one of a unit the user cannot reach is no order at all.
Row lockedOrder(RequestContext& ctx, Sql& sql, std::int64_t id) {
    auto row = sql.one("SELECT id, unidade_id, cliente_id, vendedor_id, usuario_id, orcamento_id, forma_pagamento, "
                       "parcelas, subtotal, desconto, total, status, venda_id, criado_em FROM pedidos_venda WHERE id = ?",
                       id);
    if (!row || !ctx.signedIn().reaches(row->integer("unidade_id"))) throw ApiError(404, "Pedido não encontrado.");
    return std::move(*row);
}

// The answer of a finalisation, the same the first time and when repeated.
json finalisedAnswer(Sql& sql, std::int64_t orderId, std::int64_t saleId) {
    const auto sale = sql.one("SELECT total, troco FROM vendas WHERE id = ?", saleId);
    const auto receivables = sql.one("SELECT COUNT(*) AS n FROM contas_financeiras WHERE origem = 'VENDA' "
                                     "AND origem_id = ? AND tipo = 'RECEITA'",
                                     saleId);
    return {{"venda_id", saleId},
            {"pedido_id", orderId},
            {"total", reaisFromCents(sale->integer("total"))},
            {"troco", reaisFromCents(sale->integer("troco"))},
            {"contas_receber_geradas", receivables->integer("n")}};
}

void checkDeposit(Sql& sql, std::int64_t deposit, std::int64_t unit) {
    const auto row = sql.one("SELECT nome, ativo FROM depositos WHERE id = ? AND unidade_id = ?", deposit, unit);
    if (!row) throw ApiError(422, "O depósito informado não pertence à unidade do pedido.");
    if (!row->flag("ativo")) throw ApiError(422, "O depósito " + row->text("nome") + " está desativado.");
}

// The open shift of the terminal that receives the order.
std::int64_t openShiftOf(Sql& sql, std::int64_t terminal, std::int64_t unit) {
    const auto row = sql.one("SELECT nome FROM caixas_terminais WHERE id = ? AND unidade_id = ?", terminal, unit);
    if (!row) throw ApiError(422, "O caixa informado não pertence à unidade do pedido.");
    const auto shift = openShiftAt(sql, terminal);
    if (!shift)
        throw ApiError(409, "O caixa " + row->text("nome") + " não está aberto: abra o caixa antes de finalizar.");
    return *shift;
}

struct SaleLine {
    std::int64_t product;
    std::string name;
    bool stocked;
    Thousandths quantity;
    UnitValue unitPrice;  // the order line's, up to four decimals
    Cents discount, total, cost;
};

// The order's lines; a product retired since the order was written is not
// sold, as the point of sale and a quote's conversion would not sell it.
std::vector<SaleLine> orderLines(Sql& sql, std::int64_t orderId) {
    std::vector<SaleLine> lines;
    for (const auto& row : sql.all("SELECT i.produto_id, p.nome, p.tipo_cadastro, p.custo, p.ativo, i.quantidade, "
                                   "i.preco, i.desconto, i.total FROM pedido_venda_itens i "
                                   "JOIN produtos p ON p.id = i.produto_id WHERE i.pedido_id = ? ORDER BY i.id",
                                   orderId)) {
        if (!row.flag("ativo")) throw ApiError(422, "O produto " + row.text("nome") + " está inativo.");
        lines.push_back({row.integer("produto_id"), row.text("nome"), row.text("tipo_cadastro") != "SERVICO",
                         row.integer("quantidade"), row.integer("preco"), row.integer("desconto"),
                         row.integer("total"), row.integer("custo")});
    }
    return lines;
}

// Whether the order may stand below the catalogue: the right was held when
// it was written or edited, but an order written before orders were checked
// was not, so its discount stands on the right of whoever wrote it (the
// order's creator, or the writer of the quote it came from) or else of
// whoever finalises it.
bool discountStands(RequestContext& ctx, Sql& sql, const Row& order) {
    if (ctx.signedIn().may(kDiscountPermission)) return true;
    if (holdsDiscountRight(ctx.db, order.optionalInteger("usuario_id"))) return true;
    if (order.isNull("orcamento_id")) return false;
    const auto quote = sql.one("SELECT usuario_id FROM orcamentos WHERE id = ?", order.integer("orcamento_id"));
    return quote && holdsDiscountRight(ctx.db, quote->optionalInteger("usuario_id"));
}

// A product on several lines leaves the deposit once with their sum, so the
// balance is checked against what the whole order takes.
void checkStock(Sql& sql, const std::vector<SaleLine>& lines, std::int64_t deposit) {
    std::map<std::int64_t, Thousandths> needed;
    for (const auto& line : lines)
        if (line.stocked) needed[line.product] += line.quantity;
    for (const auto& [product, quantity] : needed) {
        const Thousandths available = stockBalance(sql, product, deposit);
        if (available < quantity) {
            const auto& name =
                std::find_if(lines.begin(), lines.end(), [&](const SaleLine& l) { return l.product == product; })->name;
            throw ApiError(409, "Estoque insuficiente para " + name + ": disponível " + quantityText(available) +
                                    ", o pedido leva " + quantityText(quantity) + ".");
        }
    }
}

// Whether the sale has an electronic invoice that stands, which forbids
// undoing it: one authorised, or one sent whose answer never came (it may
// have been authorised). Its own or that of an order standing for it.
bool hasAuthorisedInvoice(Sql& sql, std::int64_t saleId) {
    return sql.exists("SELECT 1 FROM notas_saida WHERE status IN ('AUTORIZADA', 'PENDENTE') AND (venda_id = ? OR "
                      "pedido_id IN (SELECT id FROM pedidos_venda WHERE venda_id = ?))",
                      saleId, saleId);
}

}  // namespace

json finaliseOrder(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    const auto& body = ctx.body();
    const auto deposit = requiredInt(body, "deposito_id", "o depósito");
    const auto terminal = optionalInt(body, "caixa_terminal_id");
    const Cents typedReceived = optionalMoney(body, "valor_recebido", "o valor recebido").value_or(0);

    Sql sql(ctx.db);
    // The order is read again under the write lock: of two finalisations sent
    // at once, the second finds it finalised and answers the same sale.
    WriteTransaction tx(ctx.db);
    const Row order = lockedOrder(ctx, sql, id);
    const std::string status = order.text("status");
    if (status == order_status::kFinalised) return finalisedAnswer(sql, id, order.integer("venda_id"));
    if (status != order_status::kOpen)
        throw ApiError(409, orderName(id) + " está " + status + " e não pode ser finalizado.");
    const std::int64_t unit = order.integer("unidade_id");
    checkDeposit(sql, deposit, unit);

    const PaymentForm* form = paymentForm(order.text("forma_pagamento"));
    if (form->paidAtOnce && !terminal) throw ApiError(422, "Selecione um terminal de caixa para receber este pedido.");
    // A sale on account may be taken at a till too; then it counts in its shift.
    std::optional<std::int64_t> shift;
    if (terminal) shift = openShiftOf(sql, *terminal, unit);

    const Cents total = order.integer("total");
    Cents received = total;
    Cents change = 0;
    if (form->cashInDrawer && typedReceived != 0) {
        if (typedReceived < total) throw ApiError(422, "Valor recebido menor que o total.");
        received = typedReceived;
        change = received - total;
    }

    const auto lines = orderLines(sql, id);
    std::vector<PricedLine> priced;
    for (const auto& line : lines) priced.push_back({line.product, line.quantity, line.unitPrice, line.discount});
    // Priced when it was written: any price the products had since counts as
    // the catalogue's, so a price raised meanwhile makes no discount.
    const CatalogueGap gap = catalogueGap(sql, priced, order.integer("desconto"), order.text("criado_em"), "o pedido");
    if (!gap.reason.empty()) requireDiscountRight(gap, discountStands(ctx, sql, order));
    // The seller's terms may have changed since the order was written.
    if (!order.isNull("vendedor_id"))
        checkSellerDeal(sql, SellerDeal{order.integer("vendedor_id"), unit, gap.gross, gap.discount,
                                        !form->paidAtOnce, total, false});
    if (!settingIsYes(sql, "estoque_negativo", unit)) checkStock(sql, lines, deposit);

    const std::string now = storedNow();
    const auto user = ctx.signedIn().id;
    const std::int64_t saleId = sql.insert(
        "INSERT INTO vendas (unidade_id, deposito_id, caixa_terminal_id, cliente_id, vendedor_id, usuario_id, "
        "forma_pagamento, valor_recebido, troco, subtotal, desconto, total, status, origem, vendido_em, registrada_em, "
        "caixa_id, pedido_venda_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'CONCLUIDA', 'PEDIDO', ?, ?, ?, ?)",
        unit, deposit, terminal, order.optionalInteger("cliente_id"), order.optionalInteger("vendedor_id"), user,
        form->code, received, change, order.integer("subtotal"), order.integer("desconto"), total, now, now, shift, id);
    const std::string note = "Pedido #" + std::to_string(id);
    // A sale's unit price is kept in cents; its total is the order line's,
    // to the cent, whatever fraction of a cent the unit price had.
    for (const auto& line : lines) {
        sql.run("INSERT INTO venda_itens (venda_id, produto_id, quantidade, preco_unitario, total, custo_unitario) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                saleId, line.product, line.quantity, centsFromUnitValue(line.unitPrice), line.total, line.cost);
        if (line.stocked)
            moveStock(sql, StockMove{line.product, deposit, StockDirection::Out, line.quantity, stock_origin::kSale,
                                     saleId, user, note, now});
    }
    const int receivables =
        form->paidAtOnce ? 0
                         : bookSaleReceivables(sql, SaleOnAccount{
                                                        .saleId = saleId,
                                                        .unit = unit,
                                                        .client = order.optionalInteger("cliente_id"),
                                                        .user = user,
                                                        .total = total,
                                                        .description = "Venda #" + std::to_string(saleId) + " (pedido #" +
                                                                       std::to_string(id) + ")",
                                                        .day = today(sql),
                                                        .plan = {static_cast<int>(order.integer("parcelas")),
                                                                 kInstalmentDays, kInstalmentDays}});
    sql.run("UPDATE pedidos_venda SET status = 'FINALIZADO', venda_id = ?, finalizado_em = ?, atualizado_em = ? "
            "WHERE id = ?",
            saleId, now, now, id);
    logActivity(ctx, {kModule, "Pedido finalizado", std::to_string(id),
                      "Pedido #" + std::to_string(id) + " finalizado na venda #" + std::to_string(saleId) + ": " +
                          reaisText(total) + " em " + std::string(form->code) +
                          (receivables > 0 ? ", " + std::to_string(receivables) + " conta(s) a receber" : ""),
                      unit});
    json answer = finalisedAnswer(sql, id, saleId);
    tx.commit();
    ctx.status = 201;
    return answer;
}

json reopenOrder(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const Row order = lockedOrder(ctx, sql, id);
    const std::string status = order.text("status");
    if (status == order_status::kOpen) throw ApiError(409, orderName(id) + " já está em aberto.");
    if (status != order_status::kFinalised)
        throw ApiError(409, orderName(id) + " está " + status + " e não pode ser reaberto.");
    const std::int64_t unit = order.integer("unidade_id");
    const std::int64_t saleId = order.integer("venda_id");

    // Money already received on account is the client's: it is returned or
    // reversed in finance first, never dropped by cancelling its receivable.
    if (const auto settled = sql.one("SELECT parcela FROM contas_financeiras WHERE origem = 'VENDA' AND origem_id = ? "
                                     "AND status <> 'CANCELADO' AND (valor_baixado > 0 OR EXISTS "
                                     "(SELECT 1 FROM baixas_vigentes b WHERE b.conta_id = contas_financeiras.id)) "
                                     "ORDER BY id",
                                     saleId))
        throw ApiError(409, orderName(id) + " tem conta a receber já baixada (parcela " +
                                (settled->text("parcela").empty() ? "única" : settled->text("parcela")) +
                                "): estorne a baixa antes de reabrir.");
    if (hasAuthorisedInvoice(sql, saleId))
        throw ApiError(409, orderName(id) + " tem NF-e autorizada e não pode ser reaberto.");
    // Reversing a closed till's takings would falsify the closing counted then.
    if (sql.exists("SELECT 1 FROM vendas v JOIN caixa_turnos t ON t.id = v.caixa_id "
                   "WHERE v.id = ? AND t.status <> 'ABERTO'",
                   saleId))
        throw ApiError(409, "O caixa em que o pedido foi recebido já foi fechado; o pedido não pode mais ser reaberto.");

    const std::string now = storedNow();
    const auto user = ctx.signedIn().id;
    // Exactly what the sale took out goes back where it came from.
    const std::string note = "Estorno do pedido #" + std::to_string(id);
    for (const auto& move : sql.all("SELECT produto_id, deposito_id, quantidade FROM movimentos_estoque "
                                    "WHERE origem = ? AND referencia_id = ? AND tipo = 'SAIDA' ORDER BY id",
                                    stock_origin::kSale, saleId))
        moveStock(sql, StockMove{move.integer("produto_id"), move.integer("deposito_id"), StockDirection::In,
                                 move.integer("quantidade"), stock_origin::kSale, saleId, user, note, now});
    // A cancelled sale drops out of its shift's figures and of commissions.
    sql.run("UPDATE vendas SET status = 'CANCELADA' WHERE id = ?", saleId);
    const int cancelled = cancelSaleReceivables(sql, saleId, now);
    sql.run("UPDATE pedidos_venda SET status = 'ABERTO', venda_id = NULL, finalizado_em = '', atualizado_em = ? "
            "WHERE id = ?",
            now, id);
    logActivity(ctx, {kModule, "Pedido reaberto", std::to_string(id),
                      "Pedido #" + std::to_string(id) + " reaberto: venda #" + std::to_string(saleId) +
                          " cancelada, estoque devolvido" +
                          (cancelled > 0 ? ", " + std::to_string(cancelled) + " conta(s) a receber cancelada(s)" : ""),
                      unit});
    tx.commit();
    return {{"id", id}, {"status", order_status::kOpen}, {"venda_id", saleId}, {"contas_canceladas", cancelled}};
}

}  // namespace mervana::service
