#pragma once
// The emitter settings: GET and PUT /fiscal/config (administrator only).

#include "service/src/core/router.hpp"

namespace mervana::service {

void addFiscalConfigRoutes(Router& router);

}  // namespace mervana::service
