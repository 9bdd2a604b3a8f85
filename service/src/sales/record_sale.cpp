#include "service/src/sales/record_sale.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/core/clock.hpp"
#include "service/src/cash/shifts.hpp"
#include "service/src/contacts/linked_record.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/sales/discount_rights.hpp"
#include "service/src/sales/payment_forms.hpp"
#include "service/src/sales/sale_receivables.hpp"
#include "service/src/sales/sale_time.hpp"
#include "service/src/sales/sellers.hpp"
#include "service/src/settings/settings.hpp"
#include "service/src/settings/shop_time.hpp"
#include "service/src/stock/stock.hpp"

#include <algorithm>
#include <map>

namespace mervana::service {
namespace {

using namespace std::chrono_literals;

// How long a sale made offline may take to arrive. It is also how far back a
// late sale's price is compared with the prices the product had (see
// saleGap).
constexpr auto kLateSaleWindow = std::chrono::seconds(30 * 24 * 3600);
// A till's clock may run a little ahead of the service's.
constexpr auto kClockTolerance = std::chrono::seconds(5 * 60);

struct Item {
    std::int64_t productId;
    Thousandths quantity;
    Cents price;
    Cents listPrice;  // the catalogue's price now
    Cents cost;       // what one unit costs now, kept with the sale for its profit
    std::string name;
    bool stocked;
};

// Whether the sale replays a queue: the agent's synchroniser and the
// browser's offline layer mark what they send again. Only such a sale was
// made earlier, offline; any other is checked as made now, whatever
// operation id it carries.
bool isQueueReplay(const RequestContext& ctx) {
    const auto mark = http::firstValue(ctx.request.headers, "X-Mervana-Replay");
    return mark && *mark == "1";
}

struct LateSale {
    std::string madeAt;       // stored time the sale is recorded at
    std::string pricesSince;  // prices the product had since then are no discount
};

// When a late sale was made: its feita_em, within the window. From a client
// that does not send it, the moment it arrives, with any price of the window.
// Refusals name the moment by the shop's clock.
LateSale lateSale(const nlohmann::json& body, const ShopCalendar& shop) {
    const auto it = body.find("feita_em");
    if (it == body.end() || it->is_null()) return {storedNow(), storedTimeFromNow(-kLateSaleWindow)};
    const auto at = it->is_string() ? parseIsoTime(it->get<std::string>()) : std::nullopt;
    if (!at)
        throw ApiError(422, "O campo feita_em deve ser data e hora ISO 8601 com fuso (ex.: 2026-12-16T14:30:00Z).");
    const auto now = serviceNow();
    if (*at > now + kClockTolerance)
        throw ApiError(422, "A venda informa ter sido feita no futuro (" + shop.shownTime(storedTime(*at)) +
                                "): confira o relógio do computador do caixa.");
    if (*at < now - kLateSaleWindow)
        throw ApiError(422, "A venda foi feita em " + shop.shownTime(storedTime(*at)) +
                                ", há mais de 30 dias, e não pode mais ser registrada como venda offline.");
    return {storedTime(*at), storedTime(*at)};
}

// The answer of a recorded sale, the same the first time and on a replay.
nlohmann::json saleAnswer(Sql& sql, std::int64_t saleId) {
    const auto row = sql.one("SELECT id AS venda_id, total, troco, valor_recebido, status, client_operation_id "
                             "FROM vendas WHERE id = ?",
                             saleId);
    return row->json(JsonShape().flags({}).money({"total", "troco", "valor_recebido"}));
}

// Whether a row of the table with this id belongs to the unit.
bool ofUnit(Sql& sql, std::string_view table, std::int64_t id, std::int64_t unit) {
    return sql.exists("SELECT 1 FROM " + std::string(table) + " WHERE id = ? AND unidade_id = ?", id, unit);
}

std::int64_t chooseDeposit(Sql& sql, std::int64_t requested, std::int64_t unit) {
    if (requested != 0) {
        if (!ofUnit(sql, "depositos", requested, unit))
            throw ApiError(422, "O depósito informado não pertence à unidade da venda.");
        return requested;
    }
    // No deposit chosen: the unit's first active one.
    const auto first = sql.one("SELECT id FROM depositos WHERE unidade_id = ? AND ativo = 1 ORDER BY id", unit);
    if (!first) throw ApiError(422, "A unidade não tem depósito cadastrado para baixar o estoque.");
    return first->integer("id");
}

std::vector<Item> readItems(Sql& sql, const nlohmann::json& body, bool lateSale) {
    const auto it = body.find("itens");
    if (it != body.end() && !it->is_null() && !it->is_array())
        throw ApiError(422, "O campo itens deve ser uma lista.");
    if (it == body.end() || !it->is_array() || it->empty())
        throw ApiError(422, "A venda precisa de pelo menos um item.");
    std::vector<Item> items;
    for (const auto& entry : *it) {
        if (!entry.is_object()) throw ApiError(422, "Cada item da venda deve ser um objeto.");
        Item item{};
        item.productId = requiredInt(entry, "produto_id", "o produto de cada item");
        item.quantity = requiredQuantity(entry, "quantidade", "a quantidade de cada item");
        const auto product = sql.one("SELECT nome, preco, custo, tipo_cadastro, ativo FROM produtos WHERE id = ?", item.productId);
        if (!product) throw ApiError(422, "Produto " + std::to_string(item.productId) + " não encontrado.");
        item.name = product->text("nome");
        item.stocked = product->text("tipo_cadastro") != "SERVICO";
        // A product deactivated after an offline sale was made does not undo it.
        if (!product->flag("ativo") && !lateSale) throw ApiError(422, "O produto " + item.name + " está inativo.");
        item.listPrice = product->integer("preco");
        item.cost = product->integer("custo");
        item.price = optionalMoney(entry, "preco", "o preço de um item").value_or(item.listPrice);
        items.push_back(item);
    }
    return items;
}

// How far the sale stands from the catalogue. A sale made offline was priced
// from the list the till had then, and the catalogue may have changed the
// price before it arrived: any price the product had since the sale was made
// counts, so an honest late sale is not taken for a discount, and a replay
// mark gains no more than a price the product really had lately.
CatalogueGap saleGap(Sql& sql, const std::vector<Item>& items, const std::optional<LateSale>& late) {
    std::vector<PricedLine> lines;
    lines.reserve(items.size());
    for (const auto& item : items) lines.push_back({item.productId, item.quantity, unitValueFromCents(item.price), 0});
    return catalogueGap(sql, lines, 0, late ? late->pricesSince : std::string(), "a venda");
}

}  // namespace

nlohmann::json recordSale(RequestContext& ctx) {
    const auto& body = ctx.body();
    Sql sql(ctx.db);

    std::optional<std::string> operation;
    if (const auto op = body.find("client_operation_id"); op != body.end() && !op->is_null()) {
        // Read as every text is, so an id holding control characters is refused too.
        const std::string id = op->is_string() ? optionalText(body, "client_operation_id", false) : std::string();
        if (id.empty() || id.size() > 100)
            throw ApiError(422, "O campo client_operation_id deve ser um texto de até 100 caracteres.");
        operation = id;
    }
    // A sale replayed from a queue was made offline and may arrive late: what
    // the delay changed (stock sold meanwhile, products retired) does not
    // refuse it; only what was wrong when it was made does. It is recorded at
    // the time it was made, so it lands in its own day and cash shift.
    const bool isLate = isQueueReplay(ctx);

    const std::int64_t unit = requiredInt(body, "unidade_id", "a unidade da venda");
    ctx.requireUnit(unit);
    const PaymentForm* form = paymentForm(requiredText(body, "forma_pagamento", "a forma de pagamento"));
    if (!form) throw ApiError(422, "Forma de pagamento inválida: use " + paymentFormChoices() + ".");

    WriteTransaction tx(ctx.db);
    if (operation)
        if (const auto recorded = sql.one("SELECT id, unidade_id FROM vendas WHERE client_operation_id = ?", *operation)) {
            // The same operation sent again (a second press, a replay, by
            // whoever may see its unit's sales). Another unit's sale is not
            // handed out: the id is refused, saying nothing of its sale.
            if (!ctx.signedIn().reaches(recorded->integer("unidade_id")))
                throw ApiError(409, "Este client_operation_id já foi usado; a venda precisa de um identificador novo.");
            return saleAnswer(sql, recorded->integer("id"));
        }

    // Checked after the replay above, so a sale recorded once is answered
    // again however late its copy comes.
    const std::string now = storedNow();
    const ShopCalendar shop(sql);
    const std::optional<LateSale> late = isLate ? std::optional(lateSale(body, shop)) : std::nullopt;
    const std::string madeAt = late ? late->madeAt : now;

    if (!sql.exists("SELECT 1 FROM unidades WHERE id = ?", unit)) throw ApiError(422, "Unidade não encontrada.");
    const std::int64_t deposit = chooseDeposit(sql, optionalInt(body, "deposito_id").value_or(0), unit);
    const std::int64_t terminal = optionalInt(body, "caixa_terminal_id").value_or(0);
    if (terminal != 0 && !ofUnit(sql, "caixas_terminais", terminal, unit))
        throw ApiError(422, "O caixa informado não pertence à unidade da venda.");
    // Counted in the terminal's shift that was open when the sale was made,
    // if there was one. A sale made offline is never refused for its till: it
    // may arrive after its shift ended. One made now, where the shop requires
    // an open till, is refused at a closed one, so no cash belongs to no shift.
    const auto shift = terminal == 0 ? std::nullopt
                      : late     ? shiftOpenAt(sql, terminal, madeAt)
                                 : openShiftAt(sql, terminal);
    if (!late && !shift && settingIsYes(sql, "exigir_caixa_aberto", unit)) {
        if (terminal == 0)
            throw ApiError(422, "Esta loja exige caixa aberto para vender: informe o caixa da venda.");
        throw ApiError(409, "O caixa está fechado. Abra o caixa antes de vender.");
    }
    const auto client = optionalInt(body, "cliente_id");
    // A sale made offline keeps the client of its day, deactivated since or not.
    checkLink(sql, kLinkClient, client, isLate ? client : std::nullopt);
    if (!form->paidAtOnce && !client) throw ApiError(422, "Venda a prazo exige um cliente.");
    const auto seller = optionalInt(body, "vendedor_id");

    const auto items = readItems(sql, body, isLate);
    Cents total = 0;
    std::map<std::int64_t, Thousandths> needed;
    for (const auto& item : items) {
        total += lineTotal(item.price, item.quantity);
        if (item.stocked) needed[item.productId] += item.quantity;
        // Each quantity and price is bounded, but not their products and sum.
        if (total > kMaxCents) throw ApiError(422, "O total da venda passa do limite de " + reaisText(kMaxCents) + ".");
    }
    // A price below the catalogue's is a discount. The seller must be one of
    // the sale's unit or of every unit, active, and within their terms; a late
    // offline sale was made under the terms of its day, and a change since
    // (the seller deactivated, a lower limit) does not undo it.
    const CatalogueGap gap = saleGap(sql, items, late);
    requireDiscountRight(gap, ctx.signedIn().may(kDiscountPermission));
    if (seller)
        checkSellerDeal(sql, SellerDeal{.seller = *seller,
                                        .unit = unit,
                                        .gross = gap.gross,
                                        .discount = gap.discount,
                                        .onAccount = !form->paidAtOnce,
                                        .total = total,
                                        .late = isLate,
                                        .of = SellerDealOf::Sale});

    Cents received = total;
    Cents change = 0;
    if (form->cashInDrawer) {
        received = requiredMoney(body, "valor_recebido", "o valor recebido");
        if (received < total) throw ApiError(422, "Valor recebido menor que o total.");
        change = received - total;
    }

    if (!isLate) {
        for (const auto& [product, quantity] : needed) {
            const Thousandths available = stockBalance(sql, product, deposit);
            if (available < quantity) {
                const auto& name = std::find_if(items.begin(), items.end(),
                                                [&](const Item& i) { return i.productId == product; })->name;
                throw ApiError(409, "Estoque insuficiente para " + name + ": disponível " + quantityText(available) + ".");
            }
        }
    }

    const auto saleId = sql.insert(
        "INSERT INTO vendas (unidade_id, deposito_id, caixa_terminal_id, cliente_id, vendedor_id, usuario_id, "
        "forma_pagamento, valor_recebido, troco, subtotal, desconto, total, status, origem, client_operation_id, "
        "vendido_em, registrada_em, caixa_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 'CONCLUIDA', ?, ?, ?, ?, ?)",
        unit, deposit, terminal ? std::optional(terminal) : std::nullopt, client, seller, ctx.signedIn().id,
        form->code, received, change, total, total, isLate ? "PDV_OFFLINE" : "PDV", operation, madeAt,
        now, shift);

    for (const auto& item : items) {
        sql.run("INSERT INTO venda_itens (venda_id, produto_id, quantidade, preco_unitario, total, custo_unitario) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                saleId, item.productId, item.quantity, item.price, lineTotal(item.price, item.quantity), item.cost);
        if (item.stocked)
            moveStock(sql, StockMove{item.productId, deposit, StockDirection::Out, item.quantity, stock_origin::kSale,
                                     saleId, ctx.signedIn().id, "", madeAt});
    }
    // On account, the client owes the sale by their terms, from the day it
    // was made (a late sale's own day). It is booked here, with the sale, so
    // a replay answered above never books it twice.
    const int receivables =
        form->paidAtOnce ? 0
                         : bookSaleReceivables(sql, SaleOnAccount{.saleId = saleId,
                                                                  .unit = unit,
                                                                  .client = client,
                                                                  .user = ctx.signedIn().id,
                                                                  .total = total,
                                                                  .description = "Venda #" + std::to_string(saleId),
                                                                  .day = *parseDay(shop.dayOfStored(madeAt)),
                                                                  .plan = clientTermsPlan(sql, client)});
    logActivity(ctx, {"Vendas", isLate ? "Venda offline registrada" : "Venda registrada", std::to_string(saleId),
                      "Venda #" + std::to_string(saleId) + " de " + reaisText(total) + " em " + std::string(form->code) +
                          (isLate ? ", feita em " + shop.shownTime(madeAt) : "") +
                          (receivables > 0 ? ", " + std::to_string(receivables) + " conta(s) a receber" : ""),
                      unit});
    auto answer = saleAnswer(sql, saleId);
    tx.commit();
    ctx.status = 201;
    return answer;
}

}  // namespace mervana::service
