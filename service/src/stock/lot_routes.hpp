#pragma once
// Lots and their expiry: the list classified against the shop's today
// (/lotes-v28), a new lot (/lotes) and a lot's deletion (/lotes-v28/{id}).

#include "service/src/core/router.hpp"

namespace mervana::service {

void addLotRoutes(Router& router);

}  // namespace mervana::service
