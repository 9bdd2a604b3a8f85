#pragma once
#include "service/src/auth/login_throttle.hpp"
#include "service/src/core/router.hpp"

namespace mervana::service {

// /auth/login, /auth/logout, /auth/esqueci-senha, /auth/redefinir-senha
void addAuthRoutes(Router& router);

// The sign-in throttle: one for the process, shared by every router.
LoginThrottle& signInThrottle();

}  // namespace mervana::service
