#pragma once
// Finalising a sales order into a sale, and reopening it: each one write
// transaction, each the exact reverse of the other.

#include "service/src/core/request_context.hpp"

namespace mervana::service {

// POST /pedidos-venda/{id}/finalizar and /reabrir.
nlohmann::json finaliseOrder(RequestContext& ctx);
nlohmann::json reopenOrder(RequestContext& ctx);

}  // namespace mervana::service
