/*
 * Answers three read-only requests from the database: the company's record and two lists of a
 * unit's active rows, which differ only in their table.
 */
#include "service/src/structure/structure_routes.hpp"

#include "service/src/db/sql.hpp"

namespace mervana::service {
namespace {

nlohmann::json company(RequestContext& ctx) {
    const auto row = Sql(ctx.db).one("SELECT nome_fantasia, razao_social, documento, inscricao_estadual, telefone, "
                                     "email, endereco, cidade, uf, cep FROM empresa WHERE id = 1");
    // Without a row of id 1 the answer is an empty object, not an error.
    return row ? row->json() : nlohmann::json::object();
}

// A table name can't be a bound parameter, so it is joined into the SQL as text: pass only
// literals from the code, as both routes do.
nlohmann::json unitList(RequestContext& ctx, const char* table) {
    const auto unit = ctx.unitFromQuery();
    return Sql(ctx.db).records({}, std::string("SELECT id, unidade_id, nome, ativo FROM ") + table +
                                       " WHERE unidade_id = ? AND ativo = 1 ORDER BY id",
                               unit);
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
