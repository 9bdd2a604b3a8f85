#include "service/src/contacts/contact_routes.hpp"

#include "service/src/core/rows.hpp"

namespace mervana::service {
namespace {

nlohmann::json clients(RequestContext& ctx) {
    SQLite::Statement q(ctx.db,
                        "SELECT id, nome, tipo_pessoa, documento, email, telefone, cidade, uf, endereco, "
                        "limite_credito, ativo FROM contatos WHERE tipo = 'CLIENTE' AND ativo = 1 "
                        "ORDER BY nome COLLATE NOCASE, id");
    return allRows(q);
}

}  // namespace

void addContactRoutes(Router& router) { router.add("GET", "/clientes", Access::needs({"clientes_ver", "pdv_vender"}), clients); }

}  // namespace mervana::service
