/*
 * Lists, shows, creates, converts and cancels quotes. A quote is stored ABERTO and ends as
 * CONVERTIDO or CANCELADO; expiry is worked out from the shop's current day whenever it matters
 * and is not stored. Creating one borrows the line reading, totals and discount checks of orders,
 * and converting one builds a NewOrder from the stored rows and passes it to insertOrder. Each
 * change reads the state it depends on inside its write transaction, and commits after the
 * activity entry.
 */
#include "service/src/sales/quote_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/contacts/linked_record.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/finance/accounts.hpp"
#include "service/src/finance/calendar_days.hpp"
#include "service/src/sales/discount_rights.hpp"
#include "service/src/sales/orders.hpp"
#include "service/src/sales/sellers.hpp"
#include "service/src/settings/shop_time.hpp"

#include <set>
#include <string>
#include <vector>

namespace mervana::service {
namespace {

using nlohmann::json;

constexpr char kModule[] = "Vendas";
// The list has no paging: with ids in descending order, a unit's newest 500 quotes are shown.
constexpr std::int64_t kListLimit = 500;
constexpr std::size_t kMaxNote = 2000;

// Shared by list and document, so the same amounts reach the client in the same form.
const JsonShape kQuoteShape = JsonShape().flags({}).money({"subtotal", "desconto", "total"});

// What the list and the document's header show. An open quote whose
// validity has passed reads VENCIDO: it is still stored ABERTO, since
// expiring is a matter of the shop's calendar, not an event. The day it was
// made is shown as the shop's day (showQuoteDay).
std::string quoteHeadQuery(const std::string& where) {
    // The first placeholder is today's day and stands before those of `where`, so callers must
    // bind it first. The comparison is strict: a quote valid until today still reads ABERTO, and
    // turns VENCIDO tomorrow. An empty validade_ate does not expire. `where` is joined into the
    // SQL as it is, so it must be fixed text with placeholders for its values.
    return "SELECT o.id, o.criado_em, o.validade_ate, COALESCE(c.nome, 'Consumidor') AS cliente, "
           "COALESCE(v.nome, '') AS vendedor, u.nome AS unidade, o.unidade_id, o.cliente_id, o.vendedor_id, "
           "CASE WHEN o.status = 'ABERTO' AND o.validade_ate <> '' AND o.validade_ate < ? THEN 'VENCIDO' "
           "ELSE o.status END AS status, o.convertido_pedido_id, o.subtotal, o.desconto, o.total, o.observacao "
           "FROM orcamentos o JOIN unidades u ON u.id = o.unidade_id LEFT JOIN contatos c ON c.id = o.cliente_id "
           "LEFT JOIN vendedores v ON v.id = o.vendedor_id " +
           where;
}

// The stored time a quote was made becomes the shop's day it was made on,
// "31/03/2026".
json showQuoteDay(json head, const ShopCalendar& shop) {
    // Replaces the stored time in place, so this must run once per record: a second pass would be
    // given a day already formatted for display.
    head["criado_em"] = shop.shownDay(head.value("criado_em", std::string()));
    return head;
}

json quoteList(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    Sql sql(ctx.db);
    // One calendar serves the whole list, both for judging expiry and for showing the days.
    const ShopCalendar shop(sql);
    json list = sql.records(kQuoteShape, quoteHeadQuery("WHERE o.unidade_id = ? ORDER BY o.id DESC LIMIT ?"),
                            shop.todayText(), unit, kListLimit);
    for (auto& head : list) head = showQuoteDay(std::move(head), shop);
    return list;
}

// A quote of a unit the user cannot reach is answered as no quote at all.
Row reachableQuote(RequestContext& ctx, Sql& sql, std::int64_t id) {
    // Gives the status as stored, so an expired quote still reads ABERTO here; requireOpen and the
    // validity test in convertQuote build on that.
    auto row = sql.one("SELECT id, unidade_id, cliente_id, vendedor_id, usuario_id, validade_ate, desconto, observacao, "
                       "status, convertido_pedido_id, criado_em FROM orcamentos WHERE id = ?",
                       id);
    if (!row || !ctx.signedIn().reaches(row->integer("unidade_id"))) throw ApiError(404, "Orçamento não encontrado.");
    return std::move(*row);
}

json oneQuote(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    // Called for its 404; the row is not used, since the header below needs the joined names and
    // the computed status.
    reachableQuote(ctx, sql, id);
    const ShopCalendar shop(sql);
    const auto head = sql.one(quoteHeadQuery("WHERE o.id = ?"), shop.todayText(), id);
    // No discount column is read, because quote lines have none.
    auto items = sql.records(JsonShape().flags({}).money({"total"}).unitValues({"preco_unitario"}).quantities({"quantidade"}),
                             "SELECT i.produto_id, p.codigo, p.nome AS produto, i.quantidade, i.preco AS preco_unitario, "
                             "i.total FROM orcamento_itens i JOIN produtos p ON p.id = i.produto_id "
                             "WHERE i.orcamento_id = ? ORDER BY i.id",
                             id);
    return {{"cabecalho", showQuoteDay(head->json(kQuoteShape), shop)}, {"itens", std::move(items)}};
}

// The lines as an order reads them, with what a quote adds: no discount per
// line, and each product once (the form merges a product added twice).
std::vector<OrderLine> readQuoteItems(Sql& sql, const json& body) {
    // Bounds and number formats are settled here first, so the loop below adds just the rules of a
    // quote. It counts items the same way, and both sets of messages name the same line.
    std::vector<OrderLine> lines = readOrderItems(body);
    std::set<std::int64_t> seen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string which = "Item " + std::to_string(i + 1) + ": ";
        const auto product = sql.one("SELECT nome, ativo FROM produtos WHERE id = ?", lines[i].product);
        if (!product) throw ApiError(422, which + "produto " + std::to_string(lines[i].product) + " não encontrado.");
        if (!product->flag("ativo")) throw ApiError(422, which + "o produto " + product->text("nome") + " está inativo.");
        if (lines[i].discount != 0) throw ApiError(422, which + "o orçamento não tem desconto por item.");
        // insert reports false for a product already seen: with products 7, 9 and 7, the third
        // line is refused as "Item 3".
        if (!seen.insert(lines[i].product).second)
            throw ApiError(422, which + "o produto " + product->text("nome") + " já está em outra linha do orçamento.");
    }
    return lines;
}

json newQuote(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto unit = requiredInt(body, "unidade_id", "a unidade");
    ctx.requireUnit(unit);
    const auto client = optionalInt(body, "cliente_id");
    const auto seller = optionalInt(body, "vendedor_id");
    // Empty when the quote has no end date, in which case the test against today is skipped.
    const std::string validUntil = optionalDay(body, "validade_ate", "validade");
    Sql sql(ctx.db);
    // Today itself is accepted, in line with the strict comparison used when a quote is shown or
    // converted.
    if (!validUntil.empty() && validUntil < todayText(sql))
        throw ApiError(422, "A validade do orçamento não pode ser anterior a hoje.");
    const Cents discount = optionalMoney(body, "desconto", "o desconto").value_or(0);
    const std::string note = optionalText(body, "observacao");
    if (characterCount(note) > kMaxNote)
        throw ApiError(422, "A observação deve ter no máximo " + std::to_string(kMaxNote) + " caracteres.");

    // Writers are serialised from here on, so the highest number read is
    // still the highest when the new quote takes the next one.
    WriteTransaction tx(ctx.db);
    if (!sql.exists("SELECT 1 FROM unidades WHERE id = ?", unit)) throw ApiError(422, "Unidade não encontrada.");
    checkLink(sql, kLinkClient, client);
    // Read under the lock, so a product found active here cannot be deactivated by another writer
    // before the quote is stored.
    const std::vector<OrderLine> lines = readQuoteItems(sql, body);
    const OrderTotals totals = linesTotals(lines, discount, "do orçamento");
    const Cents subtotal = totals.subtotal;
    const Cents total = totals.total;
    // The empty text prices the lines from today's catalogue. The gap covers both prices set below
    // it and the discount of the whole quote, and a user without the discount right is held to it.
    const CatalogueGap gap = catalogueGap(sql, pricedLines(lines), discount, "", "o orçamento");
    requireDiscountRight(gap, ctx.signedIn().may(kDiscountPermission));
    // A quote has no payment form yet, so the seller's terms are checked as if it were paid at
    // once; the order made from it is checked again with its own form.
    if (seller)
        checkSellerDeal(sql, SellerDeal{.seller = *seller,
                                        .unit = unit,
                                        .gross = gap.gross,
                                        .discount = gap.discount,
                                        .onAccount = false,
                                        .total = total,
                                        .late = false,
                                        .of = SellerDealOf::Quote});

    // With no quotes yet, COALESCE turns the missing maximum into 0 and the first number is 1;
    // after 41 comes 42.
    const std::int64_t id = sql.one("SELECT COALESCE(MAX(id), 0) + 1 AS next FROM orcamentos")->integer("next");
    sql.run("INSERT INTO orcamentos (id, unidade_id, cliente_id, vendedor_id, usuario_id, validade_ate, subtotal, "
            "desconto, total, observacao, status, criado_em) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'ABERTO', ?)",
            id, unit, client, seller, ctx.signedIn().id, validUntil, subtotal, discount, total, note, storedNow());
    // The line total is the plain gross, which holds because readQuoteItems refused discounts per
    // line.
    for (const auto& line : lines)
        sql.run("INSERT INTO orcamento_itens (orcamento_id, produto_id, quantidade, preco, total) VALUES (?, ?, ?, ?, ?)",
                id, line.product, line.quantity, line.unitPrice, lineTotalAt(line.unitPrice, line.quantity));
    logActivity(ctx, {kModule, "Orçamento criado", std::to_string(id),
                      "Orçamento #" + std::to_string(id) + ": " + std::to_string(lines.size()) +
                          (lines.size() == 1 ? " item, " : " itens, ") + reaisText(total),
                      unit});
    tx.commit();
    ctx.status = 201;
    return {{"id", id}, {"total", reaisFromCents(total)}};
}

// Only an open quote may be converted or cancelled; what ended it says why not.
void requireOpen(const Row& quote) {
    // An expired quote passes, since it is stored ABERTO. convertQuote therefore tests the
    // validity itself, while cancelQuote does not, so an expired quote can still be cancelled.
    const std::string status = quote.text("status");
    if (status == "CONVERTIDO")
        throw ApiError(409, "Este orçamento já foi transformado no Pedido #" +
                                std::to_string(quote.integer("convertido_pedido_id")) + ".");
    if (status == "CANCELADO") throw ApiError(409, "Este orçamento foi cancelado.");
}

json convertQuote(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    // Read again under the write lock: of two conversions sent at once, the
    // second finds the quote converted and makes no second order.
    WriteTransaction tx(ctx.db);
    const Row quote = reachableQuote(ctx, sql, id);
    requireOpen(quote);
    // The last day of validity still converts.
    const std::string validUntil = quote.text("validade_ate");
    // Its prices were offered until that day; today's may differ.
    if (!validUntil.empty() && validUntil < todayText(sql))
        throw ApiError(409, "Este orçamento venceu em " + dayShown(validUntil) +
                                ": faça um novo orçamento com os preços de hoje.");

    NewOrder order;
    order.unit = quote.integer("unidade_id");
    order.client = quote.optionalInteger("cliente_id");
    order.seller = quote.optionalInteger("vendedor_id");
    order.user = ctx.signedIn().id;
    // The quote does not say how it will be paid, but checkOrder demands a known form. DINHEIRO is
    // paid at once, so a quote without a client converts too; the form can be changed by editing
    // the open order.
    order.formaPagamento = "DINHEIRO";
    order.parcelas = 1;
    order.desconto = quote.integer("desconto");
    order.observacao = quote.text("observacao");
    // Links the order back to its quote; the UPDATE below stores the link in the other direction.
    order.quote = id;
    // The quote's prices were offered when it was made, and its discount
    // given by whoever wrote it: the order stands on either right.
    order.pricedAt = quote.text("criado_em");
    // A quote without a recorded author passes an empty optional, and the right of the user
    // converting it is tested first.
    order.mayDiscount = ctx.signedIn().may(kDiscountPermission) ||
                        holdsDiscountRight(ctx.db, quote.optionalInteger("usuario_id"));
    order.at = storedNow();
    // Prices are copied from the quote's rows, not looked up again. The final 0 is the line
    // discount, and reading by id keeps the lines in their original sequence.
    for (const auto& item :
         sql.all("SELECT produto_id, quantidade, preco FROM orcamento_itens WHERE orcamento_id = ? ORDER BY id", id))
        order.lines.push_back({item.integer("produto_id"), item.integer("quantidade"), item.integer("preco"), 0});
    // All order checks run again, and client and seller count as new links. If one of them or a
    // product has been deactivated since, the conversion is refused before the quote is touched,
    // and it stays ABERTO.
    const std::int64_t orderId = insertOrder(sql, order).id;
    // Must share the transaction with the insert: an order stored without this change would leave
    // the quote open to a second conversion.
    sql.run("UPDATE orcamentos SET status = 'CONVERTIDO', convertido_pedido_id = ? WHERE id = ?", orderId, id);
    logActivity(ctx, {kModule, "Orçamento convertido", std::to_string(id),
                      "Orçamento #" + std::to_string(id) + " transformado no Pedido #" + std::to_string(orderId),
                      order.unit});
    tx.commit();
    ctx.status = 201;
    // Here `id` is the new order's, not that of the quote in the path.
    return {{"id", orderId}, {"orcamento_id", id}};
}

json cancelQuote(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    // Read after the lock is taken, so a quote converted a moment earlier is refused with the
    // number of its order instead of being cancelled.
    const Row quote = reachableQuote(ctx, sql, id);
    requireOpen(quote);
    // The quote and its items stay in the tables; just the status and the time of cancelling are
    // set, so it still appears in the list.
    sql.run("UPDATE orcamentos SET status = 'CANCELADO', cancelado_em = ? WHERE id = ?", storedNow(), id);
    logActivity(ctx, {kModule, "Orçamento cancelado", std::to_string(id), "Orçamento #" + std::to_string(id) + " cancelado",
                      quote.integer("unidade_id")});
    tx.commit();
    return {{"id", id}, {"status", "CANCELADO"}};
}

}  // namespace

// The three writing routes share one permission. It says nothing about the unit, which newQuote
// checks from the body, and the other two from the stored quote.
void addQuoteRoutes(Router& router) {
    router.add("GET", "/orcamentos", Access::needs({"vendas_ver", "pdv_vender"}), quoteList);
    router.add("GET", "/orcamentos/{id}", Access::needs({"vendas_ver", "pdv_vender"}), oneQuote);
    router.add("POST", "/orcamentos", Access::needs({"pdv_vender"}), newQuote);
    router.add("POST", "/orcamentos/{id}/converter-pedido", Access::needs({"pdv_vender"}), convertQuote);
    router.add("POST", "/orcamentos/{id}/cancelar", Access::needs({"pdv_vender"}), cancelQuote);
}

}  // namespace mervana::service
