#pragma once
#include "service/src/core/router.hpp"

namespace mervana::service {

// /usuarios: the people who sign in, their status and their own permission
// settings. Every route needs usuarios_administrar.
void addUserRoutes(Router& router);

}  // namespace mervana::service
