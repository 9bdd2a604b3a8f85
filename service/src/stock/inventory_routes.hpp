#pragma once
// The stock count of a deposit: the balances to count against, and the
// posting that brings each counted product's balance to what was found.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addInventoryRoutes(Router& router);

}  // namespace mervana::service
