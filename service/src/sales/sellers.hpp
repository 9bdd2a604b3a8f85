#pragma once
// A seller's commercial terms, applied wherever a sale is made in their
// name: the point of sale, a sales order (written and finalised) and a quote.

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"

#include <cstdint>
#include <string>

namespace mervana::service {

// What the deal is, so a refusal speaks of "esta venda", "este pedido" or
// "este orçamento".
enum class SellerDealOf { Order, Sale, Quote };

// What a sale in a seller's name grants.
struct SellerDeal {
    std::int64_t seller = 0;
    std::int64_t unit = 0;  // the seller must work there (or in every unit)
    Cents gross = 0;        // the goods at full price
    Cents discount = 0;     // what is taken off gross
    bool onAccount = false; // PRAZO
    Cents total = 0;        // what the client owes
    bool late = false;      // a sale made offline arriving now: terms changed since do not refuse it
    SellerDealOf of = SellerDealOf::Order;
    bool held = false;      // the record already had this seller: deactivated since, they stay on it
};

// 422 with a clear detail when the seller is unknown, of another unit,
// inactive, or the deal breaks their terms: a discount above
// desconto_max_pct of gross, a sale on account when permite_venda_prazo is
// off, or above limite_venda_prazo (0 means no limit). A late deal is only
// checked for the seller's existence and unit; a held seller may be inactive.
void checkSellerDeal(Sql& sql, const SellerDeal& deal);

// A percentage held in hundredths of a percent as a message shows it:
// 1250 -> "12,50%".
std::string percentText(std::int64_t hundredths);

}  // namespace mervana::service
