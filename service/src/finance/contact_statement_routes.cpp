#include "service/src/finance/contact_statement_routes.hpp"

namespace mervana::service {

void addContactStatementRoutes(Router&) {}

}  // namespace mervana::service
