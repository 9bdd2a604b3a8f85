#include "service/src/finance/cash_flow_routes.hpp"

namespace mervana::service {

void addCashFlowRoutes(Router&) {}

}  // namespace mervana::service
