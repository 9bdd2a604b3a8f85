#pragma once
// Purchases: goods entry, history, document and reversal.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addPurchaseRoutes(Router& router);

}  // namespace mervana::service
