#pragma once
// The stock views' reads: critical stock (/estoque-v28/critico) and the
// stock's value (/patrimonio-v28).

#include "service/src/core/router.hpp"

namespace mervana::service {

void addStockViewRoutes(Router& router);

}  // namespace mervana::service
