#pragma once
// Selling below the catalogue: a price under the product's, a line's own
// discount, or a discount on the whole deal. The point of sale, orders
// (written, edited, finalised) and quotes (written, converted) all measure
// it here, so the right to give it (`vendas_desconto`) and a seller's
// largest discount are held the same way wherever goods are sold.

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervana::service {

inline constexpr char kDiscountPermission[] = "vendas_desconto";

struct PricedLine {
    std::int64_t product = 0;
    Thousandths quantity = 0;
    UnitValue price = 0; // the unit price charged, up to four decimals
    Cents discount = 0;  // taken off this line
};

// How far a deal stands from the catalogue.
struct CatalogueGap {
    Cents gross = 0;     // what the catalogue asks for the goods
    Cents discount = 0;  // gross less what the deal charges; a price above the catalogue's is no discount
    std::string reason;  // what makes it a discount, as a refusal names it; empty: none
};

// `whose` names the deal in a reason ("o pedido", "o orçamento", "a venda").
// `pricedAt`: a deal priced earlier (a sale made offline, an order written
// before, a quote) may carry any price the product had since that stored
// time, so the lowest of them counts as the catalogue's; empty: the
// catalogue's price now.
CatalogueGap catalogueGap(Sql& sql, const std::vector<PricedLine>& lines, Cents overallDiscount,
                          const std::string& pricedAt, const std::string& whose);

// 403 naming what makes the deal a discount, unless it is none or `allowed`.
void requireDiscountRight(const CatalogueGap& gap, bool allowed);

// Whether the user (by id) holds `vendas_desconto` now: active, by their
// profile or their own permissions. No user: no.
bool holdsDiscountRight(SQLite::Database& db, std::optional<std::int64_t> user);

}  // namespace mervana::service
