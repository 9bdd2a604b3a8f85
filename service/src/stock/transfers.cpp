/*
 * Turns a request body into a TransferRequest and books it as one transfer row, its item rows and
 * a pair of stock movements per item. readTransfer looks only at the body; bookTransfer needs the
 * database and finishes its own checks before its first insert. No transaction is opened here, so
 * a failure between the writes is undone only by the caller's rollback. Refusals are ApiErrors
 * whose text is meant for the user.
 */
#include "service/src/stock/transfers.hpp"

#include "service/src/core/api_error.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/stock/stock.hpp"

#include <set>

namespace mervana::service {
namespace {

using nlohmann::json;

// A checked deposit with the names that messages and movement texts need, so that they are read
// once per side and not again for each item.
struct Place {
    std::int64_t deposit;
    std::string unitName;
    std::string depositName;
    std::string label() const { return unitName + " / " + depositName; }
};

// The deposit must be the named unit's and in use.
Place checkedDeposit(Sql& sql, std::int64_t unit, std::int64_t deposit, const char* side) {
    // Matching deposit and unit together makes an unknown deposit and one of another unit the same
    // case: no row and the same 422. A disabled deposit is still found, so that it can be refused
    // by name.
    const auto row = sql.one("SELECT d.nome AS deposito, d.ativo, u.nome AS unidade FROM depositos d "
                             "JOIN unidades u ON u.id = d.unidade_id WHERE d.id = ? AND d.unidade_id = ?",
                             deposit, unit);
    if (!row) throw ApiError(422, std::string("O depósito de ") + side + " não pertence à unidade de " + side + ".");
    if (!row->flag("ativo")) throw ApiError(422, "O depósito " + row->text("deposito") + " está desativado.");
    return {deposit, row->text("unidade"), row->text("deposito")};
}

}  // namespace

TransferRequest readTransfer(const json& body) {
    TransferRequest r;
    r.originUnit = requiredInt(body, "origem_unidade_id", "a unidade de origem");
    r.destinationUnit = requiredInt(body, "destino_unidade_id", "a unidade de destino");
    r.originDeposit = requiredInt(body, "origem_deposito_id", "o depósito de origem");
    r.destinationDeposit = requiredInt(body, "destino_deposito_id", "o depósito de destino");
    r.note = optionalText(body, "observacao");
    // A note of exactly kMaxTransferNote characters passes; one more is refused.
    if (characterCount(r.note) > kMaxTransferNote)
        throw ApiError(422, "A observação deve ter no máximo " + std::to_string(kMaxTransferNote) + " caracteres.");

    const auto found = body.find("itens");
    // Absent, null and [] all mean that no product was chosen and share one message. Any other
    // value that is not an array is refused next, before size() and the indexing below rely on it
    // being one.
    if (found == body.end() || found->is_null() || (found->is_array() && found->empty()))
        throw ApiError(422, "Adicione pelo menos um produto.");
    if (!found->is_array()) throw ApiError(422, "O campo itens deve ser uma lista.");
    if (found->size() > kMaxTransferItems)
        throw ApiError(422, "Uma transferência pode ter no máximo " + std::to_string(kMaxTransferItems) + " itens.");
    for (std::size_t i = 0; i < found->size(); ++i) {
        const json& item = (*found)[i];
        // Messages count items from 1, so the element at index 0 is refused as "Item 1: ...".
        const std::string which = "Item " + std::to_string(i + 1) + ": ";
        if (!item.is_object()) throw ApiError(422, which + "informe produto e quantidade.");
        // The field readers get the item but not its position, so their refusal is caught and
        // thrown again with the same status and the item's number in front.
        try {
            r.items.push_back({requiredInt(item, "produto_id", "o produto"),
                               requiredQuantity(item, "quantidade", "a quantidade")});
        } catch (const ApiError& e) {
            throw ApiError(e.status(), which + e.what());
        }
    }
    return r;
}

BookedTransfer bookTransfer(Sql& sql, const TransferRequest& r, std::optional<std::int64_t> user,
                            const std::string& at) {
    // Two deposits of one unit may trade goods; a deposit with itself may not.
    if (r.originDeposit == r.destinationDeposit) throw ApiError(422, "Origem e destino precisam ser diferentes.");
    const Place origin = checkedDeposit(sql, r.originUnit, r.originDeposit, "origem");
    const Place destination = checkedDeposit(sql, r.destinationUnit, r.destinationDeposit, "destino");

    // Each line is compared with the deposit's full balance, so the check holds only if a product
    // appears once: two lines of 6 against a balance of 10 would both pass and together take out
    // 12.
    std::set<std::int64_t> seen;
    std::vector<std::string> names;
    for (const auto& item : r.items) {
        const auto product = sql.one("SELECT nome, tipo_cadastro FROM produtos WHERE id = ?", item.product);
        if (!product) throw ApiError(422, "Produto não encontrado.");
        const std::string name = product->text("nome");
        if (!seen.insert(item.product).second)
            throw ApiError(422, "O produto " + name + " aparece mais de uma vez; use uma linha por produto.");
        if (product->text("tipo_cadastro") == "SERVICO")
            throw ApiError(422, "O cadastro " + name + " é um serviço; serviços não movimentam estoque.");
        // Goods that are not on the origin's shelf cannot travel: a transfer
        // beyond the balance would leave the origin below zero.
        const Thousandths available = stockBalance(sql, item.product, r.originDeposit);
        // A balance equal to the quantity is enough: 1500 thousandths cover a transfer of 1500 and
        // leave zero, while 1501 is refused.
        if (available < item.quantity)
            throw ApiError(409, "Estoque insuficiente de " + name + " em " + origin.label() + ": disponível " +
                                    quantityText(available) + ".");
        names.push_back(name);
    }

    // The transfer row comes first because its id goes into the item rows, the movements and their
    // texts.
    const auto id = sql.insert(
        "INSERT INTO transferencias (origem_unidade_id, origem_deposito_id, destino_unidade_id, destino_deposito_id, "
        "usuario_id, observacao, criado_em) VALUES (?, ?, ?, ?, ?, ?, ?)",
        r.originUnit, r.originDeposit, r.destinationUnit, r.destinationDeposit, user, r.note, at);
    // Each movement's text names the other side: for transfer 12 the origin's reads "Transferência
    // #12 para" with the destination's label, and the destination's reads "Transferência #12 de"
    // with the origin's.
    const std::string number = "Transferência #" + std::to_string(id);
    for (const auto& item : r.items) {
        sql.run("INSERT INTO transferencia_itens (transferencia_id, produto_id, quantidade) VALUES (?, ?, ?)", id,
                item.product, item.quantity);
        // The two movements must carry the same quantity, time and transfer id: what leaves one
        // deposit is what enters the other, so the total over both stays the same.
        moveStock(sql, StockMove{item.product, r.originDeposit, StockDirection::Out, item.quantity,
                                 stock_origin::kTransfer, id, user, number + " para " + destination.label(), at});
        moveStock(sql, StockMove{item.product, r.destinationDeposit, StockDirection::In, item.quantity,
                                 stock_origin::kTransfer, id, user, number + " de " + origin.label(), at});
    }
    return {id, origin.label(), destination.label()};
}

}  // namespace mervana::service
