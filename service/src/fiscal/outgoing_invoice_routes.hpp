#pragma once
// Outgoing invoices short of their transmission: an order's preflight, the
// homologation candidate, the list, the files, and a counter sale's order.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addOutgoingInvoiceRoutes(Router& router);

}  // namespace mervana::service
