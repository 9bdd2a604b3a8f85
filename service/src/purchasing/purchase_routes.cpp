/*
 * Turns HTTP requests about purchases into calls on the shared booking code. The two writing
 * routes open a WriteTransaction, let bookPurchase or reversePurchase do the stock, cost and
 * account work, add an activity entry and commit last, so an exception on the way leaves nothing
 * half booked. The reading routes write nothing. A purchase asked for by number first passes
 * reachablePurchaseUnit, and a new one must name a unit that requireUnit accepts.
 */
#include "service/src/purchasing/purchase_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/contacts/linked_record.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/finance/accounts.hpp"
#include "service/src/purchasing/purchases.hpp"
#include "service/src/settings/settings.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace mervana::service {
namespace {

using nlohmann::json;

constexpr char kModule[] = "Compras";

// Paid on the spot, or owed until the due day.
constexpr std::array<std::string_view, 3> kPaidNow = {"DINHEIRO", "PIX", "CARTAO"};
constexpr std::string_view kOnTerm = "PRAZO";

json purchaseList(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    const auto limit = ctx.limitFromQuery(500);
    return Sql(ctx.db).records(
        JsonShape().flags({}).money({"total"}),
        "SELECT c.id, c.comprado_em, COALESCE(f.nome, '') AS fornecedor, c.documento, c.forma_pagamento, c.status, "
        "c.total, c.origem, u.nome AS unidade FROM compras c JOIN unidades u ON u.id = c.unidade_id "
        "LEFT JOIN contatos f ON f.id = c.fornecedor_id WHERE c.unidade_id = ? "
        "ORDER BY c.comprado_em DESC, c.id DESC LIMIT ?",
        unit, limit);
}

// A purchase of a unit the user cannot reach is answered as no purchase at
// all: its number tells nothing about the other store.
std::int64_t reachablePurchaseUnit(RequestContext& ctx, Sql& sql, std::int64_t id) {
    const auto row = sql.one("SELECT unidade_id FROM compras WHERE id = ?", id);
    if (!row || !ctx.signedIn().reaches(row->integer("unidade_id"))) throw ApiError(404, "Compra não encontrada.");
    return row->integer("unidade_id");
}

json onePurchase(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    reachablePurchaseUnit(ctx, sql, id);
    auto document = purchaseDocument(sql, id);
    // The unit check and the document are separate reads, so the second is tested for a missing
    // row too.
    if (!document) throw ApiError(404, "Compra não encontrada.");
    return std::move(*document);
}

// Builds a NewPurchase from the body, with the payment method deciding whether its payable is
// settled or stays open. Line details are checked when read, while deposit, products and repeated
// lines are left to bookPurchase.
json goodsEntry(RequestContext& ctx) {
    const auto& body = ctx.body();
    NewPurchase p;
    p.unit = requiredInt(body, "unidade_id", "a unidade");
    ctx.requireUnit(p.unit);
    p.deposit = requiredInt(body, "deposito_id", "o depósito");
    p.supplier = optionalInt(body, "fornecedor_id");
    p.user = ctx.signedIn().id;
    p.origem = purchase_origin::kGoodsEntry;
    p.documento = boundedPurchaseText(body, "documento", "O documento", 60);
    p.formaPagamento = optionalText(body, "forma_pagamento");
    // Makes pix and PIX the same value for the comparison and for storage. The cast is needed
    // because toupper is undefined for negative char values, which the bytes of accented letters
    // can be.
    for (char& c : p.formaPagamento) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool paidNow = std::find(kPaidNow.begin(), kPaidNow.end(), p.formaPagamento) != kPaidNow.end();
    // An empty method is refused here too, so each goods entry is either paid now or on term.
    if (!paidNow && p.formaPagamento != kOnTerm)
        throw ApiError(422, "Forma de pagamento inválida: use DINHEIRO, PIX, CARTAO ou PRAZO.");
    p.vencimento = optionalDay(body, "vencimento", "vencimento");
    p.desconto = optionalMoney(body, "desconto", "o desconto").value_or(0);
    p.observacao = boundedPurchaseText(body, "observacao", "A observação", 1000);
    p.lines = readPurchaseItems(body);
    p.at = storedNow();

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    checkLink(sql, kLinkSupplier, p.supplier);
    p.updateCosts = settingIsYes(sql, "compra_atualiza_custo", p.unit);
    if (settingIsYes(sql, "compra_gera_financeiro", p.unit)) {
        // One payable of the total (bookPurchase refuses a discount above
        // the lines and skips a payable of zero). Paid on the spot, it is
        // settled at once, on the purchase day.
        const Cents subtotal = linesTotal(p.lines);
        // The cap only keeps the sum from going negative: lines of R$ 100,00 with a discount of R$
        // 120,00 give 0 here, and bookPurchase then refuses the purchase.
        const Cents total = subtotal - std::min(p.desconto, subtotal);
        // An empty due day makes insertPayables use the purchase day. PRAZO without a due day ends
        // there too, but its account stays open.
        p.payables = {{total, paidNow ? std::string() : p.vencimento, p.documento, ""}};
        p.payablesSettled = paidNow;
    }
    const BookedPurchase booked = bookPurchase(sql, p);
    logActivity(ctx, {kModule, "Compra registrada", std::to_string(booked.id),
                      "Entrada de mercadoria #" + std::to_string(booked.id) + ": " + std::to_string(p.lines.size()) +
                          (p.lines.size() == 1 ? " item, " : " itens, ") + reaisText(booked.total) + ", " +
                          p.formaPagamento,
                      p.unit});
    tx.commit();
    ctx.status = 201;
    return {{"id", booked.id}, {"total", reaisFromCents(booked.total)}, {"contas_pagar_geradas", booked.payablesCreated}};
}

json cancelPurchase(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    // Runs before the reversal because reversePurchase itself does not ask whether the user
    // reaches the unit. The returned unit is not needed: the log takes it from the reversal.
    reachablePurchaseUnit(ctx, sql, id);
    const ReversedPurchase reversed = reversePurchase(sql, id, ctx.signedIn().id, storedNow());
    logActivity(ctx, {kModule, "Compra cancelada", std::to_string(id),
                      "Compra #" + std::to_string(id) + " cancelada e estornada: " + reaisText(reversed.total) + ", " +
                          std::to_string(reversed.payablesCancelled) +
                          (reversed.payablesCancelled == 1 ? " conta a pagar cancelada" : " contas a pagar canceladas"),
                      reversed.unit});
    tx.commit();
    return {{"id", id}, {"status", "CANCELADA"}, {"contas_canceladas", reversed.payablesCancelled}};
}

}  // namespace

void addPurchaseRoutes(Router& router) {
    router.add("GET", "/compras", Access::needs({"compras_ver", "compras_criar"}), purchaseList);
    router.add("GET", "/compras/{id}", Access::needs({"compras_ver", "compras_criar"}), onePurchase);
    router.add("POST", "/compras", Access::needs({"compras_criar"}), goodsEntry);
    router.add("POST", "/compras/{id}/cancelar", Access::needs({"compras_cancelar"}), cancelPurchase);
}

}  // namespace mervana::service
