#pragma once
#include "service/src/core/router.hpp"

namespace mervana::service {

// /fluxo-v28
void addCashFlowRoutes(Router& router);

}  // namespace mervana::service
