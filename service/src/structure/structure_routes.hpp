#pragma once
#include "service/src/core/router.hpp"

namespace mervana::service {

// /empresa, /depositos, /caixas-terminais
void addStructureRoutes(Router& router);

}  // namespace mervana::service
