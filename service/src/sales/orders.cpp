/*
 * Checks sales orders, writes them and reads one back as JSON. insertOrder and updateOrder both go
 * through checkOrder, which hands back the resolved payment form and the totals it computed; those
 * are what gets stored, so a total sent by the client has no effect. Header and items are separate
 * statements, and the checks read tables that other writers may change, which is why the caller
 * must hold the write transaction around the whole call. linesTotals, pricedLines and
 * readOrderItems also serve quotes, so both documents share one arithmetic.
 */
#include "service/src/sales/orders.hpp"

#include "service/src/contacts/linked_record.hpp"
#include "service/src/core/api_error.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/sales/payment_forms.hpp"
#include "service/src/sales/sellers.hpp"

namespace mervana::service {
namespace {

using nlohmann::json;

// Notes are free text, but a whole letter pasted in is a mistake.
constexpr std::size_t kMaxNoteCharacters = 2000;

// Exactly 2000 characters pass. The label opens the message, so it is given with its article and a
// capital.
void checkNote(const std::string& text, const char* label) {
    if (characterCount(text) > kMaxNoteCharacters)
        throw ApiError(422, std::string(label) + " deve ter no máximo " + std::to_string(kMaxNoteCharacters) +
                                " caracteres.");
}

// Every product of the lines exists and is active; a line's quantity, price
// and discount are within bounds whoever built it (the form, a quote).
void checkLines(Sql& sql, const std::vector<OrderLine>& lines) {
    // readOrderItems makes the same two checks, but lines copied from a quote do not pass through
    // it.
    if (lines.empty()) throw ApiError(422, "Adicione pelo menos um produto.");
    if (lines.size() > kMaxOrderLines)
        throw ApiError(422, "Um pedido pode ter no máximo " + std::to_string(kMaxOrderLines) + " itens.");
    for (const auto& line : lines) {
        const auto product = sql.one("SELECT nome, ativo FROM produtos WHERE id = ?", line.product);
        if (!product) throw ApiError(422, "Produto não encontrado (id " + std::to_string(line.product) + ").");
        const std::string name = product->text("nome");
        if (!product->flag("ativo")) throw ApiError(422, "O produto " + name + " está inativo.");
        // Quantities are held in thousandths: 1,5 units is 1500. The limit itself is accepted.
        if (line.quantity <= 0 || line.quantity > kMaxThousandths)
            throw ApiError(422, "A quantidade de " + name + " deve ser maior que zero e de no máximo 1.000.000.");
        if (line.unitPrice < 0 || line.unitPrice > kMaxOrderUnitPrice)
            throw ApiError(422, "O preço de " + name + " deve ser de R$ 0,00 a " + unitValueText(kMaxOrderUnitPrice) + ".");
        // Computed after the bounds above, so lineTotalAt gets a price and quantity of known
        // range. A discount equal to the gross is allowed and makes the line free.
        const Cents gross = lineTotalAt(line.unitPrice, line.quantity);
        if (line.discount < 0 || line.discount > gross)
            throw ApiError(422, "O desconto de " + name + " (" + reaisText(line.discount) +
                                    ") é maior que o valor do item (" + reaisText(gross) + ").");
    }
}

struct CheckedOrder {
    // What checkOrder worked out on the way, returned so that the writers need not compute it
    // again. The form points into the constant table of payment_forms.cpp, so it outlives the
    // order and is not to be freed.
    OrderTotals totals;
    const PaymentForm* form = nullptr;
};

// The client and seller an edited order already had: kept even when
// deactivated since, while a new link must be to an active one.
struct HeldLinks {
    // Both empty for a new order, which makes each of its links count as new.
    std::optional<std::int64_t> client, seller;
};

// The rules every written order meets, whichever path writes it.
CheckedOrder checkOrder(Sql& sql, const NewOrder& order, const HeldLinks& held = {}) {
    if (!sql.exists("SELECT 1 FROM unidades WHERE id = ?", order.unit)) throw ApiError(422, "Unidade não encontrada.");
    CheckedOrder checked;
    checked.form = paymentForm(order.formaPagamento);
    // Must come before the client rule below, which reads paidAtOnce through this pointer.
    if (!checked.form) throw ApiError(422, "Forma de pagamento inválida: use " + paymentFormChoices() + ".");
    if (order.parcelas < 1 || order.parcelas > kMaxOrderInstalments)
        throw ApiError(422, "O número de parcelas deve ser de 1 a " + std::to_string(kMaxOrderInstalments) + ".");
    checkLink(sql, kLinkClient, order.client, held.client);
    // An order on account needs someone who owes it; one paid at once may go without a client.
    if (!checked.form->paidAtOnce && !order.client) throw ApiError(422, "Pedido a prazo exige um cliente.");
    // linesTotals tests just the upper bound, so this line is what stops a discount of -5,00 from
    // raising the total by 5,00.
    if (order.desconto < 0) throw ApiError(422, "O desconto não pode ser negativo.");
    checkNote(order.observacao, "A observação");
    checkNote(order.observacaoInterna, "A observação interna");
    checkLines(sql, order.lines);

    // Runs after checkLines, because the sum relies on lines whose price, quantity and discount
    // are already within bounds.
    checked.totals = linesTotals(order.lines, order.desconto, "do pedido");
    const OrderTotals& t = checked.totals;
    const CatalogueGap gap = catalogueGap(sql, pricedLines(order.lines), order.desconto, order.pricedAt, "o pedido");
    requireDiscountRight(gap, order.mayDiscount);
    // The seller's terms are judged on the gross and discount of the catalogue comparison, not on
    // those of the order's own totals; a price typed below the catalogue is thus weighed along
    // with the open discounts. The fields are positional, so their order matters. The last one is
    // true when an edit keeps the same seller; for a new order held.seller is empty and it is
    // false.
    if (order.seller)
        checkSellerDeal(sql, SellerDeal{*order.seller, order.unit, gap.gross, gap.discount,
                                        !checked.form->paidAtOnce, t.total, false, SellerDealOf::Order,
                                        held.seller == order.seller});
    return checked;
}

// Stores the line total after its own discount: 2 units at 10,00 with 1,00 off give 19,00. The
// rows go in by the order of the vector, and orderDocument reads them back by id, so the lines
// keep the sequence in which they were entered.
void insertLines(Sql& sql, std::int64_t orderId, const std::vector<OrderLine>& lines) {
    for (const auto& line : lines)
        sql.run("INSERT INTO pedido_venda_itens (pedido_id, produto_id, quantidade, preco, desconto, total) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                orderId, line.product, line.quantity, line.unitPrice, line.discount,
                lineTotalAt(line.unitPrice, line.quantity) - line.discount);
}

}  // namespace

// Lines of 30,00 and 20,00 with 5,00 of line discounts and an order discount of 10,00 give gross
// 50,00, subtotal 45,00 and total 35,00. Negative discounts are not caught here; callers must have
// refused them.
OrderTotals linesTotals(const std::vector<OrderLine>& lines, Cents desconto, const std::string& whose) {
    OrderTotals t;
    Cents lineDiscounts = 0;
    for (const auto& line : lines) {
        // The limit is tested after each addition, so the running sum is at most one line past
        // kMaxCents when it is refused.
        t.gross += lineTotalAt(line.unitPrice, line.quantity);
        lineDiscounts += line.discount;
        // Each line is bounded, but not their sum.
        if (t.gross > kMaxCents)
            throw ApiError(422, "O total " + whose + " passa do limite de " + reaisText(kMaxCents) + ".");
    }
    t.subtotal = t.gross - lineDiscounts;
    t.desconto = desconto;
    // A discount equal to the subtotal passes and leaves a total of zero.
    if (t.desconto > t.subtotal)
        throw ApiError(422, "O desconto (" + reaisText(t.desconto) + ") é maior que o subtotal " + whose + " (" +
                                reaisText(t.subtotal) + ").");
    t.total = t.subtotal - t.desconto;
    return t;
}

// Carries the line discounts but not the discount of the whole order, which catalogueGap takes as
// a separate argument.
std::vector<PricedLine> pricedLines(const std::vector<OrderLine>& lines) {
    std::vector<PricedLine> priced;
    priced.reserve(lines.size());
    for (const auto& line : lines) priced.push_back({line.product, line.quantity, line.unitPrice, line.discount});
    return priced;
}

// A missing, null or empty list is the same mistake to the user and gets the same message; another
// type is reported as a malformed field. The size is tested before any item is read.
std::vector<OrderLine> readOrderItems(const json& body) {
    const auto found = body.find("itens");
    if (found == body.end() || found->is_null() || (found->is_array() && found->empty()))
        throw ApiError(422, "Adicione pelo menos um produto.");
    if (!found->is_array()) throw ApiError(422, "O campo itens deve ser uma lista.");
    if (found->size() > kMaxOrderLines)
        throw ApiError(422, "Um pedido pode ter no máximo " + std::to_string(kMaxOrderLines) + " itens.");
    std::vector<OrderLine> lines;
    lines.reserve(found->size());
    for (std::size_t i = 0; i < found->size(); ++i) {
        const json& item = (*found)[i];
        // Counted from 1, as the user sees the lines: index 0 is "Item 1".
        const std::string which = "Item " + std::to_string(i + 1) + ": ";
        if (!item.is_object()) throw ApiError(422, which + "informe produto, quantidade e preço.");
        // The field readers do not know which line they are reading, so their errors are caught
        // and thrown again with the same status and the item's number in front. The object test
        // above stays outside, since its message already has the prefix.
        try {
            OrderLine line;
            line.product = requiredInt(item, "produto_id", "o produto");
            line.quantity = requiredQuantity(item, "quantidade", "a quantidade");
            line.unitPrice = requiredUnitValue(item, "preco", "o preço");
            if (line.unitPrice > kMaxOrderUnitPrice)
                throw ApiError(422, "O preço deve ser de no máximo " + unitValueText(kMaxOrderUnitPrice) + ".");
            line.discount = optionalMoney(item, "desconto", "o desconto do item").value_or(0);
            // A line discount may take the whole value of the item, but no more.
            const Cents gross = lineTotalAt(line.unitPrice, line.quantity);
            if (line.discount > gross)
                throw ApiError(422, "O desconto (" + reaisText(line.discount) + ") é maior que o valor do item (" +
                                        reaisText(gross) + ").");
            lines.push_back(line);
        } catch (const ApiError& e) {
            throw ApiError(e.status(), which + e.what());
        }
    }
    return lines;
}

// Writes the header first, because the items need the id it returns. A refusal in checkOrder comes
// before the first statement, so nothing has been written by then.
WrittenOrder insertOrder(Sql& sql, const NewOrder& order) {
    const CheckedOrder checked = checkOrder(sql, order);
    // A caller may set the time itself; an empty one means now.
    const std::string at = order.at.empty() ? storedNow() : order.at;
    const std::int64_t id = sql.insert(
        "INSERT INTO pedidos_venda (unidade_id, cliente_id, vendedor_id, usuario_id, forma_pagamento, parcelas, "
        "subtotal, desconto, total, observacao, observacao_interna, status, orcamento_id, criado_em) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'ABERTO', ?, ?)",
        order.unit, order.client, order.seller, order.user, checked.form->code, order.parcelas,
        checked.totals.subtotal, checked.totals.desconto, checked.totals.total, order.observacao,
        order.observacaoInterna, order.quote, at);
    insertLines(sql, id, order.lines);
    return {id, checked.totals};
}

OrderTotals updateOrder(Sql& sql, std::int64_t orderId, const NewOrder& order) {
    const auto stored =
        sql.one("SELECT unidade_id, status, cliente_id, vendedor_id FROM pedidos_venda WHERE id = ?", orderId);
    if (!stored) throw ApiError(404, "Pedido não encontrado.");
    // A finalised or cancelled order is refused with 409, so its lines stay as they were when it
    // left ABERTO.
    if (stored->text("status") != order_status::kOpen)
        throw ApiError(409, "O pedido #" + std::to_string(orderId) + " está " + stored->text("status") +
                                ": reabra-o antes de editar.");
    // The order stays in its own unit, whatever the body says.
    NewOrder edited = order;
    edited.unit = stored->integer("unidade_id");
    // Turns a NULL column into an empty optional, so an order without client or seller holds no
    // link to excuse.
    const auto heldId = [&](const char* column) {
        return stored->isNull(column) ? std::nullopt : std::optional(stored->integer(column));
    };
    const CheckedOrder checked = checkOrder(sql, edited, {heldId("cliente_id"), heldId("vendedor_id")});
    // In an edit, `at` is the time of the change and goes to atualizado_em; criado_em is left out
    // of the statement.
    sql.run("UPDATE pedidos_venda SET cliente_id = ?, vendedor_id = ?, forma_pagamento = ?, parcelas = ?, subtotal = ?, "
            "desconto = ?, total = ?, observacao = ?, observacao_interna = ?, atualizado_em = ? WHERE id = ?",
            edited.client, edited.seller, checked.form->code, edited.parcelas, checked.totals.subtotal,
            checked.totals.desconto, checked.totals.total, edited.observacao, edited.observacaoInterna,
            edited.at.empty() ? storedNow() : edited.at, orderId);
    // Items are replaced as a whole, not matched one by one, so each edit gives them new ids.
    // Nothing should keep a reference to an item id of an open order.
    sql.run("DELETE FROM pedido_venda_itens WHERE pedido_id = ?", orderId);
    insertLines(sql, orderId, edited.lines);
    return checked.totals;
}

std::optional<json> orderDocument(Sql& sql, std::int64_t orderId) {
    // Names come from the linked tables at the time of reading, so a renamed client shows the new
    // name, while amounts are those stored with the order. The left joins keep an order that has
    // no client, seller or user.
    const auto head = sql.one(
        "SELECT o.id, o.status, o.unidade_id, o.cliente_id, o.vendedor_id, "
        "COALESCE(c.nome, 'Consumidor') AS cliente, COALESCE(s.nome, '') AS vendedor, u.nome AS unidade, "
        "o.forma_pagamento, o.parcelas, o.subtotal, o.desconto, o.total, o.observacao, o.observacao_interna, "
        "o.criado_em, o.venda_id, o.orcamento_id, COALESCE(us.nome, '') AS usuario_nome "
        "FROM pedidos_venda o JOIN unidades u ON u.id = o.unidade_id LEFT JOIN contatos c ON c.id = o.cliente_id "
        "LEFT JOIN vendedores s ON s.id = o.vendedor_id LEFT JOIN usuarios us ON us.id = o.usuario_id WHERE o.id = ?",
        orderId);
    if (!head) return std::nullopt;
    // The price goes through its own shape, because a unit price has up to four decimals and an
    // amount in cents would lose them.
    auto items = sql.records(
        JsonShape().flags({}).money({"desconto", "total"}).unitValues({"preco_unitario"}).quantities({"quantidade"}),
        "SELECT i.produto_id, p.nome AS produto, p.codigo, CASE WHEN p.unidade = '' THEN 'UN' ELSE p.unidade END "
        "AS unidade, i.quantidade, i.preco AS preco_unitario, i.desconto, i.total FROM pedido_venda_itens i "
        "JOIN produtos p ON p.id = i.produto_id WHERE i.pedido_id = ? ORDER BY i.id",
        orderId);
    return json{{"cabecalho", head->json(JsonShape().flags({}).money({"subtotal", "desconto", "total"}))},
                {"itens", std::move(items)}};
}

}  // namespace mervana::service
