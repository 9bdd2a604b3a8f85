#pragma once
#include "service/src/core/router.hpp"

namespace mervana::service {

// Every endpoint of the service, by module.
Router buildRouter();

}  // namespace mervana::service
