#pragma once
// The sales centre: a unit's orders and sales in one list.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addSalesCentreRoutes(Router& router);

}  // namespace mervana::service
