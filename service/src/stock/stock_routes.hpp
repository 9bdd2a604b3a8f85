#pragma once
// Stock movements of a unit: the origins they may have, the filtered list,
// and the manual adjustment that books one entry or exit.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addStockRoutes(Router& router);

}  // namespace mervana::service
