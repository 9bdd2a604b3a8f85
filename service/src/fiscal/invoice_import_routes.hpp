#pragma once
// Suppliers' electronic invoices: preview, import and the list of those imported.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addInvoiceImportRoutes(Router& router);

}  // namespace mervana::service
