#include "service/src/structure/structure_routes.hpp"

#include "service/src/core/rows.hpp"

namespace mervana::service {
namespace {

nlohmann::json company(RequestContext& ctx) {
    SQLite::Statement q(ctx.db,
                        "SELECT nome_fantasia, razao_social, documento, inscricao_estadual, telefone, email, "
                        "endereco, cidade, uf, cep FROM empresa WHERE id = 1");
    if (!q.executeStep()) return nlohmann::json::object();
    return rowObject(q);
}

nlohmann::json unitList(RequestContext& ctx, const char* table) {
    const auto unit = ctx.unitFromQuery();
    SQLite::Statement q(ctx.db, std::string("SELECT id, unidade_id, nome, ativo FROM ") + table +
                                    " WHERE unidade_id = ? AND ativo = 1 ORDER BY id");
    q.bind(1, unit);
    return allRows(q);
}

}  // namespace

void addStructureRoutes(Router& router) {
    router.add("GET", "/empresa", Access::signedIn(), company);
    router.add("GET", "/depositos", Access::signedIn(),
               [](RequestContext& ctx) { return unitList(ctx, "depositos"); });
    router.add("GET", "/caixas-terminais", Access::signedIn(),
               [](RequestContext& ctx) { return unitList(ctx, "caixas_terminais"); });
}

}  // namespace mervana::service
