#pragma once
#include "service/src/core/router.hpp"

namespace mervana::service {

// /clientes
void addContactRoutes(Router& router);

}  // namespace mervana::service
