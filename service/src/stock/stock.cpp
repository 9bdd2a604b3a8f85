/*
 * Adds a signed delta to a product's balance in one deposit, reads the result back and stores it
 * in the movement row, opening no transaction itself, so the caller must hold one for both writes
 * to stand or fall together.
 */
#include "service/src/stock/stock.hpp"

#include <stdexcept>

namespace mervana::service {

const std::vector<std::string>& stockOrigins() {
    static const std::vector<std::string> all = {
        stock_origin::kAdjustment, stock_origin::kSaleCancelled, stock_origin::kPurchase, stock_origin::kReturn,
        stock_origin::kOpening,    stock_origin::kCount,         stock_origin::kOrder,    stock_origin::kTransfer,
        stock_origin::kSale};
    return all;
}

BookedMove moveStock(Sql& sql, const StockMove& move) {
    // A negative quantity would flip the sign below and book an exit that raises the balance.
    if (move.quantity <= 0) throw std::logic_error("movimento de estoque sem quantidade");
    const Thousandths delta = move.direction == StockDirection::In ? move.quantity : -move.quantity;
    // The first move in a deposit inserts the delta as the balance; later ones add to it, so 5000
    // less 2000 leaves 3000.
    sql.run("INSERT INTO estoque (produto_id, deposito_id, quantidade) VALUES (?, ?, ?) "
            "ON CONFLICT (produto_id, deposito_id) DO UPDATE SET quantidade = estoque.quantidade + excluded.quantidade",
            move.product, move.deposit, delta);
    const Thousandths after = stockBalance(sql, move.product, move.deposit);
    // quantidade stays positive even for an exit; tipo carries the direction.
    const auto id = sql.insert(
        "INSERT INTO movimentos_estoque (produto_id, deposito_id, tipo, quantidade, saldo_apos, origem, "
        "referencia_id, usuario_id, observacao, criado_em) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        move.product, move.deposit, move.direction == StockDirection::In ? "ENTRADA" : "SAIDA", move.quantity, after,
        move.origin, move.document, move.user, move.note, move.at);
    return {id, after};
}

Thousandths stockBalance(Sql& sql, std::int64_t product, std::int64_t deposit) {
    const auto row = sql.one("SELECT quantidade FROM estoque WHERE produto_id = ? AND deposito_id = ?", product, deposit);
    return row ? row->integer("quantidade") : 0;
}

}  // namespace mervana::service
