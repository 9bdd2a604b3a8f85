#include "service/src/contacts/contact_routes.hpp"

#include "service/src/db/sql.hpp"

namespace mervana::service {
namespace {

// The active contacts of one kind, by name, as the selects that pick them read.
nlohmann::json activeContacts(RequestContext& ctx, const char* kind) {
    return Sql(ctx.db).records(JsonShape().money({"limite_credito"}),
                               "SELECT id, nome, tipo_pessoa, documento, email, telefone, cidade, uf, logradouro, "
                               "limite_credito, ativo FROM contatos WHERE tipo = ? AND ativo = 1 "
                               "ORDER BY nome COLLATE NOCASE, id",
                               kind);
}

// Every supplier, inactive ones too, by name.
nlohmann::json suppliersWithInactive(RequestContext& ctx) {
    return Sql(ctx.db).records(JsonShape().money({"limite_credito"}),
                               "SELECT id, nome, tipo_pessoa, documento, email, telefone, cidade, uf, logradouro, "
                               "limite_credito, ativo FROM contatos WHERE tipo = 'FORNECEDOR' "
                               "ORDER BY nome COLLATE NOCASE, id");
}

}  // namespace

void addContactRoutes(Router& router) {
    router.add("GET", "/clientes", Access::needs({"clientes_ver", "pdv_vender"}),
               [](RequestContext& ctx) { return activeContacts(ctx, "CLIENTE"); });
    // Picked by the price table and the product form as well as by purchasing.
    router.add("GET", "/fornecedores", Access::needs({"fornecedores_ver", "produtos_ver", "compras_ver"}),
               [](RequestContext& ctx) { return activeContacts(ctx, "FORNECEDOR"); });
    // The product form's supplier select; inactive ones only when asked for.
    router.add("GET", "/fornecedores-v28", Access::needs({"fornecedores_ver", "produtos_ver", "compras_ver"}),
               [](RequestContext& ctx) {
                   const auto it = ctx.query.find("mostrar_inativos");
                   const bool all = it != ctx.query.end() && (it->second == "true" || it->second == "1");
                   return all ? suppliersWithInactive(ctx) : activeContacts(ctx, "FORNECEDOR");
               });
}

}  // namespace mervana::service
