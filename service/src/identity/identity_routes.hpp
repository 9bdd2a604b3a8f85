#pragma once
#include "service/src/core/router.hpp"

namespace mervana::service {

// /me, /me/permissoes, /unidades
void addIdentityRoutes(Router& router);

}  // namespace mervana::service
