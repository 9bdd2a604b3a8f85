#include "service/src/finance/account_routes.hpp"

namespace mervana::service {

void addAccountRoutes(Router&) {}

}  // namespace mervana::service
