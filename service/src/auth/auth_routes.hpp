#pragma once
#include "service/src/core/router.hpp"

namespace mervana::service {

// /auth/login, /auth/esqueci-senha, /auth/redefinir-senha
void addAuthRoutes(Router& router);

}  // namespace mervana::service
