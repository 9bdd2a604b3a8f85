#pragma once
// Transfers between stores: a unit's list (those leaving it and those
// reaching it) and a new transfer, booked at once.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addTransferRoutes(Router& router);

}  // namespace mervana::service
