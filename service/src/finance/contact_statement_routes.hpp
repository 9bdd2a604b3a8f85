#pragma once
#include "service/src/core/router.hpp"

namespace mervana::service {

// /clientes-v28/{id}/extrato and /fornecedores-v28/{id}/extrato
void addContactStatementRoutes(Router& router);

}  // namespace mervana::service
