#include "service/src/purchasing/purchase_routes.hpp"

namespace mervana::service {

void addPurchaseRoutes(Router&) {}

}  // namespace mervana::service
