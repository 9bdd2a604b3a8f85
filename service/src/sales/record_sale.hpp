#pragma once
// Recording a sale from the point of sale: totals, stock per deposit with a
// movement per item, payment, and exactly-once by client_operation_id.

#include "service/src/core/request_context.hpp"

namespace mervana::service {

// Answers the new sale (status 201), or the original answer (status 200)
// when the operation was already recorded.
nlohmann::json recordSale(RequestContext& ctx);

}  // namespace mervana::service
