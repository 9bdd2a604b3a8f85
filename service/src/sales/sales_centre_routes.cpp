#include "service/src/sales/sales_centre_routes.hpp"

namespace mervana::service {

void addSalesCentreRoutes(Router&) {}

}  // namespace mervana::service
