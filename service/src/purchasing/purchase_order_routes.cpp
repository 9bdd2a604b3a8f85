#include "service/src/purchasing/purchase_order_routes.hpp"

namespace mervana::service {

void addPurchaseOrderRoutes(Router&) {}

}  // namespace mervana::service
