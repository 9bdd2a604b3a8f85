#include "service/src/fiscal/invoice_import_routes.hpp"

namespace mervana::service {

void addInvoiceImportRoutes(Router&) {}

}  // namespace mervana::service
