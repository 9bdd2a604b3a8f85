#include "service/src/contacts/contact_routes.hpp"

#include "service/src/contacts/contact_record.hpp"
#include "service/src/db/sql.hpp"

namespace mervana::service {

void addContactRoutes(Router& router) {
    // The plain lists other screens pick contacts from: the active ones, full
    // records by name.
    router.add("GET", "/clientes", Access::needs({"clientes_ver", "pdv_vender"}), [](RequestContext& ctx) {
        Sql sql(ctx.db);
        return contactRecords(sql, kClientKind, {});
    });
    // Picked by the price table and the product form as well as by purchasing.
    router.add("GET", "/fornecedores", Access::needs({"fornecedores_ver", "produtos_ver", "compras_ver"}),
               [](RequestContext& ctx) {
                   Sql sql(ctx.db);
                   return contactRecords(sql, kSupplierKind, {});
               });
    // The supplier list screen (with its search) and the product form's
    // select, which asks for the active ones only.
    router.add("GET", "/fornecedores-v28", Access::needs({"fornecedores_ver", "produtos_ver", "compras_ver"}),
               [](RequestContext& ctx) {
                   const std::string inactive = ctx.queryText("mostrar_inativos");
                   Sql sql(ctx.db);
                   return contactRecords(sql, kSupplierKind,
                                         {.search = ctx.queryText("busca"),
                                          .withInactive = inactive == "true" || inactive == "1"});
               });
}

}  // namespace mervana::service
