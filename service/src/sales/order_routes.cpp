#include "service/src/sales/order_routes.hpp"

namespace mervana::service {

void addOrderRoutes(Router&) {}

}  // namespace mervana::service
