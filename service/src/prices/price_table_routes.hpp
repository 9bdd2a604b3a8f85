#pragma once
// The price table: a unit's active products with cost, price, main supplier
// and balance, for consulting and printing.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addPriceTableRoutes(Router& router);

}  // namespace mervana::service
