#pragma once
#include "service/src/core/router.hpp"

namespace mervana::service {

// /vendas (record, list, one sale) and /vendedores
void addSaleRoutes(Router& router);

}  // namespace mervana::service
