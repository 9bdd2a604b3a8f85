#pragma once
#include "service/src/core/router.hpp"

namespace mervana::service {

// /produtos?unidade_id=N: the unit's plain product list with its stock.
void addProductRoutes(Router& router);

}  // namespace mervana::service
