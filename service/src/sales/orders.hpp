#pragma once
// A sales order: items at chosen prices for a client, taken first and
// finalised into a sale later. Writing one (new, edited, or converted from a
// quote) goes through insertOrder/updateOrder inside the caller's
// write transaction, so every path checks the same rules.

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/sales/discount_rights.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervana::service {

namespace order_status {
inline constexpr char kOpen[] = "ABERTO";
inline constexpr char kFinalised[] = "FINALIZADO";
inline constexpr char kCancelled[] = "CANCELADO";
}  // namespace order_status

// Bounds of one order or quote: lines, and a unit price of R$ 10.000.000,00.
inline constexpr std::size_t kMaxOrderLines = 1000;
inline constexpr UnitValue kMaxOrderUnitPrice = 1'000'000'000 * kUnitValuesPerCent;
inline constexpr int kMaxOrderInstalments = 36;

struct OrderLine {
    std::int64_t product = 0;
    Thousandths quantity = 0;  // above zero
    UnitValue unitPrice = 0;   // up to four decimals; the line's total is lineTotalAt(unitPrice, quantity)
    Cents discount = 0;        // taken off this line's total
};

struct NewOrder {
    std::int64_t unit = 0;
    std::optional<std::int64_t> client;  // none: "Consumidor" (not allowed on PRAZO)
    std::optional<std::int64_t> seller;  // checked against the seller's terms
    std::optional<std::int64_t> user;
    std::string formaPagamento;          // DINHEIRO, PIX, CARTAO or PRAZO
    std::int64_t parcelas = 1;           // receivables of a PRAZO order (1..36)
    Cents desconto = 0;                  // never above the lines' sum (422)
    std::string observacao;
    std::string observacaoInterna;
    std::vector<OrderLine> lines;        // at least one; a product may repeat at other prices
    std::optional<std::int64_t> quote;   // the quote it was converted from
    bool mayDiscount = false;            // may sell below the catalogue (whoever writes it holds vendas_desconto)
    std::string pricedAt;                // empty: priced from today's catalogue; a quote's: when it was made
    std::string at;                      // stored time of creation
};

struct OrderTotals {
    Cents gross = 0;     // sum of quantity x price, before any discount
    Cents subtotal = 0;  // sum of the lines' totals (quantity x price - line discount)
    Cents desconto = 0;
    Cents total = 0;     // subtotal - desconto
};

// The totals of an order's or a quote's lines and discount; 422 when their
// sum passes the bound of an amount, or the discount the subtotal (`whose`:
// "do pedido", "do orçamento").
OrderTotals linesTotals(const std::vector<OrderLine>& lines, Cents desconto, const std::string& whose);

// The lines as the catalogue comparison reads them.
std::vector<PricedLine> pricedLines(const std::vector<OrderLine>& lines);

// The order body's items (`itens`: produto_id, quantidade, preco, desconto),
// 422 naming the item for a missing or out-of-bounds value.
std::vector<OrderLine> readOrderItems(const nlohmann::json& body);

struct WrittenOrder {
    std::int64_t id = 0;
    OrderTotals totals;
};

// Checks client, seller (and the seller's terms), payment form, products
// (exist, active), totals and the right to sell below the catalogue, then
// writes the order ABERTO with its items.
WrittenOrder insertOrder(Sql& sql, const NewOrder& order);

// An administrator's edit of an ABERTO order: the same checks, the header
// and items replaced. The order's unit, creator, creation time and quote
// link stay.
OrderTotals updateOrder(Sql& sql, std::int64_t orderId, const NewOrder& order);

// GET /pedidos-venda/{id}: {"cabecalho": {...}, "itens": [...]}.
std::optional<nlohmann::json> orderDocument(Sql& sql, std::int64_t orderId);

}  // namespace mervana::service
