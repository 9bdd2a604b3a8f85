#pragma once
// Sales orders: the record, create, edit, finalise and reopen.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addOrderRoutes(Router& router);

}  // namespace mervana::service
