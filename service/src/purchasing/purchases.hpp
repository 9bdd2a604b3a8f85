#pragma once
// A purchase: goods from a supplier booked into a deposit. A goods entry, a
// received purchase order and an imported supplier invoice all book one
// here, inside the caller's write transaction: the purchase and its items,
// a stock entry per item, the products' costs and the payables, all or none.
// Reversing one takes the stock back out and cancels its open payables.

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mervana::service {

namespace purchase_origin {
inline constexpr char kGoodsEntry[] = "ENTRADA";
inline constexpr char kOrder[] = "PEDIDO";
inline constexpr char kInvoice[] = "NFE";
}  // namespace purchase_origin

// Bounds of one purchase: lines, a unit cost of R$ 10.000.000,00 and a line
// of R$ 1.000.000.000,00.
inline constexpr std::size_t kMaxPurchaseLines = 1000;
inline constexpr UnitValue kMaxPurchaseUnitCost = 1'000'000'000 * kUnitValuesPerCent;
inline constexpr Cents kMaxPurchaseLineTotal = kMaxCents;

struct PurchaseLine {
    std::int64_t product = 0;
    Thousandths quantity = 0;  // above zero
    UnitValue unitCost = 0;    // up to four decimals; the product's new cost (to the cent) when costs are updated
    Cents total = 0;           // the line's value (an invoice states its own)
};

// One payable the purchase creates.
struct PurchasePayable {
    Cents valor = 0;          // above zero
    std::string vencimento;   // YYYY-MM-DD
    std::string numeroDocumento;
    std::string parcela;      // "2/3", or "" for a single payable
};

struct NewPurchase {
    std::int64_t unit = 0;
    std::int64_t deposit = 0;  // must be an active deposit of the unit
    std::optional<std::int64_t> supplier;
    std::optional<std::int64_t> user;
    std::string origem;        // one of purchase_origin
    std::string documento;
    std::string formaPagamento;
    std::string vencimento;    // YYYY-MM-DD or empty
    Cents desconto = 0;        // never above the lines' sum (422)
    Cents acrescimos = 0;      // freight, insurance and taxes on top
    std::string observacao;
    std::vector<PurchaseLine> lines;  // at least one; one line per product
    bool updateCosts = true;          // set each product's cost to its line's unit cost
    std::vector<PurchasePayable> payables;  // none: no payables
    bool payablesSettled = false;     // paid on the spot: each payable is settled in full at once
    std::string at;                   // stored time of the purchase
};

struct BookedPurchase {
    std::int64_t id = 0;
    Cents subtotal = 0;
    Cents total = 0;
    int payablesCreated = 0;
};

// The items of a goods entry or an order, as the form sends them:
// `itens`, each with produto_id, quantidade, preco (the unit cost) and an
// optional desconto taken off its line. 422 naming the item for a missing or
// out-of-bounds value; products are checked by checkPurchaseLines.
std::vector<PurchaseLine> readPurchaseItems(const nlohmann::json& body);

// Each line's product exists and is not a service, appears once, and its
// quantity, unit cost and total are each within their bound (422 naming the
// product and which of the three is out of bounds).
void checkPurchaseLines(Sql& sql, const std::vector<PurchaseLine>& lines);

// The sum of the lines' totals.
Cents linesTotal(const std::vector<PurchaseLine>& lines);

// 422 "O desconto (R$ 150,00) é maior que o total dos itens (R$ 100,00)."
// when the discount is above the lines' sum: a typing mistake.
void checkPurchaseDiscount(Cents discount, Cents subtotal);

// Text of a form within a bound of characters (422 naming it otherwise).
std::string boundedPurchaseText(const nlohmann::json& body, const char* key, const char* label, std::size_t most);

// Checks and books it (ApiError 422 for a deposit not of the unit or
// inactive, an unknown product or a service, a discount above the lines);
// writes no activity line, which is the caller's. Payables are DESPESA
// accounts of the unit, origin COMPRA and the purchase's id, category
// fin_categoria_compras, described "Compra #<id>" (with the parcel).
BookedPurchase bookPurchase(Sql& sql, const NewPurchase& purchase);

// The purchase document: {"cabecalho": {...}, "itens": [...]}, money in
// reais; nullopt when there is no such purchase in a unit the caller passes.
std::optional<nlohmann::json> purchaseDocument(Sql& sql, std::int64_t id);

struct ReversedPurchase {
    std::int64_t unit = 0;
    Cents total = 0;
    int payablesCancelled = 0;
};

// Reverses a completed purchase, inside the caller's write transaction:
// each line's quantity goes back out of its deposit (409 naming the product
// when a balance would go below zero and estoque_negativo is NAO), the
// payables with no settlement are cancelled, settled or partly settled ones
// stay, its imported invoice is marked CANCELADA, costs are not touched.
// 404 for no such purchase, 409 when it is already cancelled.
ReversedPurchase reversePurchase(Sql& sql, std::int64_t id, std::optional<std::int64_t> user, const std::string& now);

// Runs in reversePurchase right after the purchase is read, on the calling
// thread: tests hold two reversals' race open there. Empty in the service;
// pass {} to remove.
void onPurchaseReversalRead(std::function<void()> hook);

}  // namespace mervana::service
