#pragma once
// Purchase orders: list, document, new order and its reception.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addPurchaseOrderRoutes(Router& router);

}  // namespace mervana::service
