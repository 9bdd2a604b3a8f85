#include "service/src/sales/seller_routes.hpp"

#include "service/src/db/sql.hpp"

namespace mervana::service {
namespace {

nlohmann::json sellers(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    // Sellers without a unit work in every store.
    return Sql(ctx.db).records({}, "SELECT id, unidade_id, nome, documento, email, telefone, ativo "
                                   "FROM vendedores WHERE ativo = 1 AND (unidade_id = ? OR unidade_id IS NULL) "
                                   "ORDER BY nome COLLATE NOCASE, id",
                               unit);
}

}  // namespace

void addSellerRoutes(Router& router) {
    router.add("GET", "/vendedores", Access::needs({"vendas_ver", "pdv_vender", "clientes_ver"}), sellers);
}

}  // namespace mervana::service
