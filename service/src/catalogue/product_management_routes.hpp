#pragma once
#include "service/src/core/router.hpp"

namespace mervana::service {

// The product screen's own requests: the management list with every field,
// creating and editing the full record, activating and deactivating.
void addProductManagementRoutes(Router& router);

}  // namespace mervana::service
