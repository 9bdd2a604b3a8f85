#pragma once
// The cash register: a terminal's summary, opening and closing its shift,
// supplies and withdrawals, and the history of a unit's shifts.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addCashRoutes(Router& router);

}  // namespace mervana::service
