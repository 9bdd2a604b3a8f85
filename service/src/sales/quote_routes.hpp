#pragma once
// Quotes: list, document, create, convert into an order and cancel.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addQuoteRoutes(Router& router);

}  // namespace mervana::service
