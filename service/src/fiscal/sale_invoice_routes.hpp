#pragma once
// A counter sale's invoice goes through a sales order that stands for it:
// POST /fiscal/vendas/{id}/preparar-pedido.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addSaleInvoiceRoutes(Router& router);

}  // namespace mervana::service
