#include "service/src/contacts/contact_routes.hpp"

#include "service/src/core/rows.hpp"

namespace mervana::service {
namespace {

nlohmann::json clients(RequestContext& ctx) {
    // Selling needs the client list, so the point of sale's permission reads it too.
    ctx.requireAny({"clientes_ver", "pdv_vender"});
    SQLite::Statement q(ctx.db,
                        "SELECT id, nome, tipo_pessoa, documento, email, telefone, cidade, uf, endereco, "
                        "limite_credito, ativo FROM contatos WHERE tipo = 'CLIENTE' AND ativo = 1 "
                        "ORDER BY nome COLLATE NOCASE, id");
    return allRows(q);
}

}  // namespace

void addContactRoutes(Router& router) { router.add("GET", "/clientes", Access::signedIn(), clients); }

}  // namespace mervana::service
