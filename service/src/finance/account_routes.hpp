#pragma once
#include "service/src/core/router.hpp"

namespace mervana::service {

// /financeiro-v28/contas, /parcelado, /resumo, /recorrencias and /financeiro
void addAccountRoutes(Router& router);

}  // namespace mervana::service
