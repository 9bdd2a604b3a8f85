/*
 * Books purchases and undoes them, for both the goods entry and the reception of an order. Request
 * items become PurchaseLine values in readPurchaseItems; bookPurchase checks them again against
 * the database, inserts the purchase and its items, moves stock, may update costs and prices, then
 * creates payables. reversePurchase takes the goods back out, cancels untouched payables and marks
 * the purchase. Neither opens a transaction, so callers must hold one around the whole call.
 * Amounts are in cents and quantities in thousandths, while unit costs have a finer scale and are
 * rounded to cents for the product.
 */
#include "service/src/purchasing/purchases.hpp"

#include "service/src/core/api_error.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/core/test_hook.hpp"
#include "service/src/finance/accounts.hpp"
#include "service/src/finance/settlements.hpp"
#include "service/src/settings/settings.hpp"
#include "service/src/settings/shop_time.hpp"
#include "service/src/stock/stock.hpp"

#include <set>

namespace mervana::service {
namespace {

using nlohmann::json;

// Fired by reversePurchase between its first read and its checks, so a test can act at exactly
// that point.
TestHook reversalReadHook;

// The sale price that keeps the product's margin when its cost changes:
// price × new cost / old cost, to the cent, half away from zero.
Cents priceKeepingMargin(Cents price, Cents oldCost, Cents newCost) {
    // Wide integers keep the product of two amounts from overflowing 64 bits. oldCost must be
    // above zero, which bookPurchase checks before calling. Price 1500, old cost 1000, new cost
    // 1100: scaled is 1,650,000 and the next line gives 3,301,000 / 2,000 = 1650 after truncation.
    const __int128 scaled = static_cast<__int128>(price) * newCost;
    // Adding half the divisor before the truncating division rounds to nearest: 5 × 1 / 2 becomes
    // (10 + 2) / 4 = 3.
    const __int128 rounded = (2 * scaled + oldCost) / (2 * static_cast<__int128>(oldCost));
    return rounded > kMaxCents ? kMaxCents : static_cast<Cents>(rounded);
}

void checkDeposit(Sql& sql, std::int64_t deposit, std::int64_t unit) {
    // Matching id and unit together makes another unit's deposit look like one that does not
    // exist.
    const auto row = sql.one("SELECT nome, ativo FROM depositos WHERE id = ? AND unidade_id = ?", deposit, unit);
    if (!row) throw ApiError(422, "O depósito informado não pertence a esta unidade.");
    if (!row->flag("ativo")) throw ApiError(422, "O depósito " + row->text("nome") + " está desativado.");
}

struct ProductNow {
    std::string name;
    Cents cost = 0;
    Cents price = 0;
};

ProductNow checkedProduct(Sql& sql, std::int64_t id) {
    const auto row = sql.one("SELECT nome, tipo_cadastro, custo, preco FROM produtos WHERE id = ?", id);
    if (!row) throw ApiError(422, "Produto não encontrado (id " + std::to_string(id) + ").");
    if (row->text("tipo_cadastro") == "SERVICO")
        throw ApiError(422, "O cadastro " + row->text("nome") + " é um serviço; serviços não entram no estoque.");
    return {row->text("nome"), row->integer("custo"), row->integer("preco")};
}

// Creates one account per payable with an amount, linked to the purchase through origem and
// origemId, the pair by which reversePurchase finds them again. created counts those made, settled
// or not.
void insertPayables(Sql& sql, const NewPurchase& p, std::int64_t id, const std::string& at, int& created) {
    const std::string category = settingValue(sql, "fin_categoria_compras", p.unit);
    for (const auto& payable : p.payables) {
        if (payable.valor <= 0) continue;  // nothing to pay is no account
        NewAccount account;
        account.unit = p.unit;
        account.kind = "DESPESA";
        account.usuarioId = p.user;
        account.parcela = payable.parcela;
        account.origem = "COMPRA";
        account.origemId = id;
        auto& f = account.fields;
        f.descricao = "Compra #" + std::to_string(id) + (payable.parcela.empty() ? "" : " (" + payable.parcela + ")");
        f.categoria = category;
        f.valor = payable.valor;
        // Issued, and due unless the purchase says when, on the shop's day of the purchase.
        const std::string day = ShopCalendar(sql).dayOfStored(at);
        f.emissao = day;
        f.competencia = day;
        f.vencimento = payable.vencimento.empty() ? day : payable.vencimento;
        f.numeroDocumento = payable.numeroDocumento.empty() ? p.documento : payable.numeroDocumento;
        f.formaPagamento = p.formaPagamento;
        f.fornecedorId = p.supplier;
        const std::int64_t account_id = insertAccount(sql, account);
        if (p.payablesSettled) {
            // settleAccount works from a stored row, so the new account is read back first with
            // its status and amounts.
            const auto row = sql.one("SELECT id, status, valor, valor_baixado FROM contas_financeiras WHERE id = ?",
                                     account_id);
            SettlementRequest whole;  // the whole open principal
            whole.observacao = "Pago na compra #" + std::to_string(id);
            settleAccount(sql, *row, whole, p.user, at);
        }
        ++created;
    }
}

// "O total de Arroz (R$ 2.000.000.000,00) passa do limite de R$ 1.000.000.000,00 por item."
std::string lineTotalTooLarge(const std::string& whose, Cents total) {
    return whose + " (" + reaisText(total) + ") passa do limite de " + reaisText(kMaxPurchaseLineTotal) +
           " por item; divida a compra.";
}

// Returns the products in the order of the lines, so that products[i] belongs to lines[i];
// bookPurchase relies on this. The first line that breaks a rule throws, and later ones are not
// looked at.
std::vector<ProductNow> checkedLines(Sql& sql, const std::vector<PurchaseLine>& lines) {
    if (lines.empty()) throw ApiError(422, "Adicione pelo menos um item.");
    if (lines.size() > kMaxPurchaseLines)
        throw ApiError(422, "Uma compra pode ter no máximo " + std::to_string(kMaxPurchaseLines) + " itens.");
    std::vector<ProductNow> products;
    products.reserve(lines.size());
    std::set<std::int64_t> seen;
    for (const auto& line : lines) {
        ProductNow product = checkedProduct(sql, line.product);
        // One line per product keeps later steps right: the cost read here is still the current
        // one when its line is booked, and the reversal can compare each line alone with the
        // balance.
        if (!seen.insert(line.product).second)
            throw ApiError(422, "O produto " + product.name + " aparece mais de uma vez; use uma linha por produto.");
        if (line.quantity <= 0 || line.quantity > kMaxThousandths)
            throw ApiError(422, "A quantidade de " + product.name + " deve ser maior que zero e de no máximo 1.000.000.");
        if (line.unitCost < 0 || line.unitCost > kMaxPurchaseUnitCost)
            throw ApiError(422, "O custo unitário de " + product.name + " deve ser de R$ 0,00 a " +
                                    unitValueText(kMaxPurchaseUnitCost) + ".");
        if (line.total < 0 || line.total > kMaxPurchaseLineTotal)
            throw ApiError(422, lineTotalTooLarge("O total de " + product.name, line.total));
        products.push_back(std::move(product));
    }
    return products;
}

}  // namespace

std::string boundedPurchaseText(const json& body, const char* key, const char* label, std::size_t most) {
    std::string text = optionalText(body, key);
    // The limit counts characters, as the message says, and not bytes: an accented letter takes
    // more than one byte in UTF-8.
    if (characterCount(text) > most)
        throw ApiError(422, std::string(label) + " deve ter no máximo " + std::to_string(most) + " caracteres.");
    return text;
}

std::vector<PurchaseLine> readPurchaseItems(const json& body) {
    const auto found = body.find("itens");
    // Missing, null and empty lists share one message, since each means no items; a value of
    // another type has its own.
    if (found == body.end() || found->is_null() || (found->is_array() && found->empty()))
        throw ApiError(422, "Adicione pelo menos um item.");
    if (!found->is_array()) throw ApiError(422, "O campo itens deve ser uma lista.");
    if (found->size() > kMaxPurchaseLines)
        throw ApiError(422, "Uma compra pode ter no máximo " + std::to_string(kMaxPurchaseLines) + " itens.");
    std::vector<PurchaseLine> lines;
    lines.reserve(found->size());
    for (std::size_t i = 0; i < found->size(); ++i) {
        const json& item = (*found)[i];
        const std::string which = "Item " + std::to_string(i + 1) + ": ";
        if (!item.is_object()) throw ApiError(422, which + "informe produto, quantidade e custo.");
        try {
            PurchaseLine line;
            line.product = requiredInt(item, "produto_id", "o produto");
            line.quantity = requiredQuantity(item, "quantidade", "a quantidade");
            line.unitCost = requiredUnitValue(item, "preco", "o custo");
            if (line.unitCost > kMaxPurchaseUnitCost)
                throw ApiError(422, "O custo unitário deve ser de no máximo " + unitValueText(kMaxPurchaseUnitCost) + ".");
            const Cents gross = lineTotalAt(line.unitCost, line.quantity);
            // The limit applies to the value before discount, so a discount cannot bring an
            // oversized line under it.
            if (gross > kMaxPurchaseLineTotal) throw ApiError(422, lineTotalTooLarge("O total do item", gross));
            const Cents discount = optionalMoney(item, "desconto", "o desconto do item").value_or(0);
            if (discount > gross)
                throw ApiError(422, "O desconto (" + reaisText(discount) + ") é maior que o valor do item (" +
                                        reaisText(gross) + ").");
            // A discount equal to the gross passes and gives a free line: 3 units at R$ 5,00 less
            // R$ 15,00 is 0.
            line.total = gross - discount;
            lines.push_back(line);
        } catch (const ApiError& e) {
            // Keeps the status and puts the position in front, counted from 1: a refusal in the
            // second element starts with "Item 2: ".
            throw ApiError(e.status(), which + e.what());
        }
    }
    return lines;
}

void checkPurchaseLines(Sql& sql, const std::vector<PurchaseLine>& lines) { checkedLines(sql, lines); }

// Line totals are already net of line discounts; the discount on the whole purchase is not taken
// off here.
Cents linesTotal(const std::vector<PurchaseLine>& lines) {
    Cents sum = 0;
    for (const auto& line : lines) sum += line.total;
    return sum;
}

// Equality is allowed and gives a total of zero before any acrescimos. The sign is not looked at
// here; bookPurchase refuses a negative discount before calling.
void checkPurchaseDiscount(Cents discount, Cents subtotal) {
    if (discount > subtotal)
        throw ApiError(422, "O desconto (" + reaisText(discount) + ") é maior que o total dos itens (" +
                                reaisText(subtotal) + ").");
}

// The checks on deposit, supplier, lines and total come before the first insert. A failure after
// it is undone only because the caller's transaction is then not committed.
BookedPurchase bookPurchase(Sql& sql, const NewPurchase& p) {
    checkDeposit(sql, p.deposit, p.unit);
    if (p.supplier && !sql.exists("SELECT 1 FROM contatos WHERE id = ? AND tipo = 'FORNECEDOR'", *p.supplier))
        throw ApiError(422, "Fornecedor não encontrado.");
    if (p.desconto < 0 || p.acrescimos < 0) throw ApiError(422, "Desconto e acréscimos não podem ser negativos.");

    const std::vector<ProductNow> products = checkedLines(sql, p.lines);
    const Cents subtotal = linesTotal(p.lines);
    checkPurchaseDiscount(p.desconto, subtotal);
    // Lines of R$ 100,00 less R$ 10,00 plus acrescimos of R$ 5,00 make R$ 95,00. The payables are
    // taken as the caller set them and are not derived from this total.
    const Cents total = subtotal - p.desconto + p.acrescimos;
    if (total > kMaxCents) throw ApiError(422, "O total da compra passa de " + reaisText(kMaxCents) + ".");

    // One moment is used for the purchase, its stock movements and its accounts, so they fall on
    // the same shop day.
    const std::string at = p.at.empty() ? storedNow() : p.at;
    BookedPurchase booked;
    booked.subtotal = subtotal;
    booked.total = total;
    booked.id = sql.insert(
        "INSERT INTO compras (unidade_id, deposito_id, fornecedor_id, usuario_id, documento, forma_pagamento, vencimento, "
        "subtotal, desconto, acrescimos, total, observacao, origem, comprado_em) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        p.unit, p.deposit, p.supplier, p.user, p.documento, p.formaPagamento, p.vencimento, subtotal, p.desconto,
        p.acrescimos, total, p.observacao, p.origem, at);

    // The margin setting has no effect unless costs are updated too.
    const bool keepMargin = p.updateCosts && settingIsYes(sql, "compra_recalcula_preco_margem", p.unit);
    const std::string note = "Compra #" + std::to_string(booked.id);
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
        const auto& line = p.lines[i];
        sql.run("INSERT INTO compra_itens (compra_id, produto_id, quantidade, custo_unitario, total) VALUES (?, ?, ?, ?, ?)",
                booked.id, line.product, line.quantity, line.unitCost, line.total);
        moveStock(sql, StockMove{line.product, p.deposit, StockDirection::In, line.quantity, stock_origin::kPurchase,
                                 booked.id, p.user, note, at});
        // A product's cost is kept in cents, the figure margins and sales'
        // profit are worked from: the unit cost to the cent, half up.
        const Cents newCost = centsFromUnitValue(line.unitCost);
        // An unchanged cost leaves the price alone as well, even with the margin setting on.
        if (!p.updateCosts || products[i].cost == newCost) continue;
        // An old cost of zero gives no ratio to keep and would be a division by zero, so only the
        // cost is written.
        if (keepMargin && products[i].cost > 0)
            sql.run("UPDATE produtos SET custo = ?, preco = ? WHERE id = ?", newCost,
                    priceKeepingMargin(products[i].price, products[i].cost, newCost), line.product);
        else
            sql.run("UPDATE produtos SET custo = ? WHERE id = ?", newCost, line.product);
    }
    insertPayables(sql, p, booked.id, at, booked.payablesCreated);
    return booked;
}

// Builds the header and items for display, or gives nothing when no such purchase is found. It
// does not check whether the user reaches the unit; onePurchase does that before calling.
std::optional<json> purchaseDocument(Sql& sql, std::int64_t id) {
    const auto head = sql.one(
        "SELECT c.id, COALESCE(f.nome, '') AS fornecedor, c.documento, c.comprado_em, COALESCE(us.nome, '') AS usuario_nome, "
        "c.status, c.observacao, c.subtotal, c.desconto, c.acrescimos, c.total, c.forma_pagamento, c.vencimento, "
        "d.nome AS deposito, u.nome AS unidade, c.origem FROM compras c JOIN unidades u ON u.id = c.unidade_id "
        "JOIN depositos d ON d.id = c.deposito_id LEFT JOIN contatos f ON f.id = c.fornecedor_id "
        "LEFT JOIN usuarios us ON us.id = c.usuario_id WHERE c.id = ?",
        id);
    if (!head) return std::nullopt;
    auto items = sql.records(JsonShape().flags({}).money({"total"}).unitValues({"custo_unitario"}).quantities({"quantidade"}),
                             "SELECT i.produto_id, p.codigo, p.nome AS produto, i.quantidade, i.custo_unitario, i.total "
                             "FROM compra_itens i JOIN produtos p ON p.id = i.produto_id WHERE i.compra_id = ? ORDER BY i.id",
                             id);
    return json{{"cabecalho", head->json(JsonShape().flags({}).money({"subtotal", "desconto", "acrescimos", "total"}))},
                {"itens", std::move(items)}};
}

// Undoes a purchase by opposite stock movements and status changes; no row is deleted here.
// Product costs and sale prices changed by the booking stay as they are.
ReversedPurchase reversePurchase(Sql& sql, std::int64_t id, std::optional<std::int64_t> user, const std::string& now) {
    const auto purchase = sql.one("SELECT unidade_id, deposito_id, status, total FROM compras WHERE id = ?", id);
    reversalReadHook.fire();
    if (!purchase) throw ApiError(404, "Compra não encontrada.");
    // Without this a repeated request would take the same goods out of stock twice.
    if (purchase->text("status") == "CANCELADA") throw ApiError(409, "Esta compra já foi cancelada.");
    const std::int64_t unit = purchase->integer("unidade_id");
    const std::int64_t deposit = purchase->integer("deposito_id");
    const auto lines = sql.all(
        "SELECT i.produto_id, i.quantidade, p.nome, d.nome AS deposito FROM compra_itens i "
        "JOIN produtos p ON p.id = i.produto_id JOIN depositos d ON d.id = ? WHERE i.compra_id = ? ORDER BY i.id",
        deposit, id);
    // Goods already sold cannot be returned to the supplier from an empty
    // shelf: unless the shop lets stock go negative, such a reversal waits
    // until the stock is counted or adjusted.
    if (!settingIsYes(sql, "estoque_negativo", unit)) {
        // The loop only tests, so every line is known to be covered before the first one moves.
        // With 10 bought and 4 sold since, a balance of 6 is below 10 and the reversal is refused
        // with 409.
        for (const auto& line : lines) {
            const Thousandths available = stockBalance(sql, line.integer("produto_id"), deposit);
            if (available < line.integer("quantidade"))
                throw ApiError(409, "Estoque insuficiente de " + line.text("nome") + " em " + line.text("deposito") +
                                        " para estornar a compra: disponível " + quantityText(available) +
                                        ", comprado " + quantityText(line.integer("quantidade")) + ".");
        }
    }
    const std::string note = "Estorno da compra #" + std::to_string(id);
    for (const auto& line : lines)
        moveStock(sql, StockMove{line.integer("produto_id"), deposit, StockDirection::Out, line.integer("quantidade"),
                                 stock_origin::kPurchase, id, user, note, now});
    // Payables with any settlement stay as they are: money already paid is
    // settled with the supplier, not by cancelling the account.
    ReversedPurchase reversed;
    reversed.unit = unit;
    reversed.total = purchase->integer("total");
    reversed.payablesCancelled = static_cast<int>(
        sql.run("UPDATE contas_financeiras SET status = 'CANCELADO', cancelado_em = ?, atualizado_em = ? "
                "WHERE origem = 'COMPRA' AND origem_id = ? AND status = 'ABERTO' AND valor_baixado = 0",
                now, now, id));
    sql.run("UPDATE compras SET status = 'CANCELADA', cancelado_em = ?, cancelado_por = ? WHERE id = ?", now, user, id);
    // A linked notas_entrada row follows the purchase; when none is linked, the update matches
    // nothing.
    sql.run("UPDATE notas_entrada SET status = 'CANCELADA' WHERE compra_id = ? AND status = 'IMPORTADA'", id);
    return reversed;
}

void onPurchaseReversalRead(std::function<void()> hook) { reversalReadHook.set(std::move(hook)); }

}  // namespace mervana::service
