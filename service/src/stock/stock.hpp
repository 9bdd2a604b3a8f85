#pragma once
// Every change of stock goes through here: sales now; purchases, transfers,
// counts, adjustments, orders and returns as they come. Each one updates the
// product's balance in the deposit and writes the movement that explains it
// (type, origin, document, balance after), inside the caller's transaction,
// so a balance never changes without its movement nor the other way round.

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervana::service {

// What caused a movement; its name is stored and listed as the origin.
namespace stock_origin {
inline constexpr const char* kOpening = "ESTOQUE_INICIAL";
inline constexpr const char* kSale = "VENDA";
inline constexpr const char* kSaleCancelled = "CANCELAMENTO_VENDA";
inline constexpr const char* kPurchase = "COMPRA";
inline constexpr const char* kTransfer = "TRANSFERENCIA";
inline constexpr const char* kCount = "INVENTARIO";
inline constexpr const char* kAdjustment = "AJUSTE";
inline constexpr const char* kOrder = "PEDIDO";
inline constexpr const char* kReturn = "DEVOLUCAO";
}  // namespace stock_origin

// Every origin the service books, alphabetically, as the movement screen offers them.
const std::vector<std::string>& stockOrigins();

enum class StockDirection { In, Out };

struct StockMove {
    std::int64_t product;
    std::int64_t deposit;
    StockDirection direction;
    Thousandths quantity;             // moved, above zero
    std::string origin;               // one of stock_origin
    std::optional<std::int64_t> document;  // the sale, purchase, transfer... behind it
    std::optional<std::int64_t> user;
    std::string note;
    std::string at;                   // stored time of the movement
};

struct BookedMove {
    std::int64_t movement;  // the movement's id
    Thousandths balance;    // the product's balance in the deposit after it
};

// Books the move and answers it. A balance may go below zero (a late
// offline sale sold what was there when it was made); callers that must not
// let it refuse before, with stockBalance.
BookedMove moveStock(Sql& sql, const StockMove& move);

// The product's balance in the deposit; 0 when it never had stock there.
Thousandths stockBalance(Sql& sql, std::int64_t product, std::int64_t deposit);

}  // namespace mervana::service
