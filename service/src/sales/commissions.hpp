#pragma once
// A period's commissions per seller, worked out from the sales they made.

#include "service/src/core/request_context.hpp"

namespace mervana::service {

// GET /vendedores/comissoes.
nlohmann::json commissionReport(RequestContext& ctx);

}  // namespace mervana::service
