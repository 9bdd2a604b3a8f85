#include "service/src/contacts/contact_routes.hpp"

#include "service/src/db/sql.hpp"

namespace mervana::service {
namespace {

nlohmann::json clients(RequestContext& ctx) {
    return Sql(ctx.db).records(JsonShape().money({"limite_credito"}),
                               "SELECT id, nome, tipo_pessoa, documento, email, telefone, cidade, uf, endereco, "
                               "limite_credito, ativo FROM contatos WHERE tipo = 'CLIENTE' AND ativo = 1 "
                               "ORDER BY nome COLLATE NOCASE, id");
}

}  // namespace

void addContactRoutes(Router& router) { router.add("GET", "/clientes", Access::needs({"clientes_ver", "pdv_vender"}), clients); }

}  // namespace mervana::service
