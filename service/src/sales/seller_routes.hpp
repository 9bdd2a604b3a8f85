#pragma once
// Sellers: the list every selling screen reads, create and update, and the commission report.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addSellerRoutes(Router& router);

}  // namespace mervana::service
