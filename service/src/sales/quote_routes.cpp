#include "service/src/sales/quote_routes.hpp"

namespace mervana::service {

void addQuoteRoutes(Router&) {}

}  // namespace mervana::service
