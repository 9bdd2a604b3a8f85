#pragma once
// The money the sales took: what a unit's completed sales paid at once
// (DINHEIRO, PIX, CARTAO) brought in, read from the sales themselves. It is
// income in the realised cash flow and in the finance overview; a sale on
// account brings money only when its receivable is settled, and a sale
// undone (a reopened order's) took nothing. Every screen that shows this
// money reads it here, so the same question gives the same figure.

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/finance/calendar_days.hpp"
#include "service/src/settings/shop_time.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace mervana::service {

// One day's takings of one payment form.
struct SalesTaking {
    std::string day;          // YYYY-MM-DD, the shop's day the sales were made
    std::string form;         // DINHEIRO, PIX or CARTAO
    std::string description;  // "Vendas em dinheiro (3)"
    Cents amount = 0;         // the sales' totals (change never stayed in the drawer)
    std::int64_t sales = 0;
};

// By the shop's day, then payment form in the order the forms are listed,
// both days included.
std::vector<SalesTaking> salesTakings(Sql& sql, const ShopCalendar& shop, std::int64_t unit, Day from, Day to);

// Everything the unit's sales ever took at once.
Cents salesTakingsTotal(Sql& sql, std::int64_t unit);

}  // namespace mervana::service
