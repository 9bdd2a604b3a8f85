#include "service/src/identity/identity_routes.hpp"

#include "service/src/db/sql.hpp"
#include "service/src/settings/shop_time.hpp"

namespace mervana::service {
namespace {

// The user, and the shop's time zone: the web client shows every stored
// time and takes "today" in it, also offline, from its copy of this answer.
nlohmann::json me(RequestContext& ctx) {
    const User& user = ctx.signedIn();
    Sql sql(ctx.db);
    nlohmann::json unit = nullptr;
    if (user.unidadeId) {
        if (const auto row = sql.one("SELECT nome FROM unidades WHERE id = ?", *user.unidadeId))
            unit = row->text("nome");
    }
    return {{"id", user.id},
            {"nome", user.nome},
            {"usuario", user.usuario},
            {"email", user.email},
            {"perfil", user.perfil},
            {"unidade_id", user.unidadeId ? nlohmann::json(*user.unidadeId) : nlohmann::json(nullptr)},
            {"unidade", unit},
            {"acesso_todas_unidades", user.todasUnidades},
            {"fuso_horario", ShopCalendar(sql).zoneName()}};
}

nlohmann::json permissions(RequestContext& ctx) {
    nlohmann::json map = nlohmann::json::object();
    for (const auto& [key, allowed] : ctx.signedIn().permissions) map[key] = allowed;
    return map;
}

nlohmann::json units(RequestContext& ctx) {
    return Sql(ctx.db).records({}, "SELECT id, nome FROM unidades WHERE ativo = 1 ORDER BY id");
}

}  // namespace

void addIdentityRoutes(Router& router) {
    router.add("GET", "/me", Access::signedIn(), me);
    router.add("GET", "/me/permissoes", Access::signedIn(), permissions);
    router.add("GET", "/unidades", Access::signedIn(), units);
}

}  // namespace mervana::service
