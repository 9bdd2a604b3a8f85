#pragma once
#include "service/src/core/router.hpp"

namespace mervana::service {

// /clientes-v28 and /fornecedores-v28: list, create, update, history
void addContactManagementRoutes(Router& router);

}  // namespace mervana::service
