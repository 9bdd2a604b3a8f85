#include "service/src/users/user_routes.hpp"

#include "service/src/auth/permissions.hpp"
#include "service/src/auth/secrets.hpp"
#include "service/src/auth/sessions.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/core/rows.hpp"
#include "service/src/db/database.hpp"
#include "service/src/users/user_fields.hpp"

namespace mervana::service {
namespace {

// The password hash stays out of every answer.
constexpr char kListing[] =
    "SELECT u.id, u.nome, u.usuario, u.perfil, u.unidade_id, COALESCE(un.nome, '') AS unidade, "
    "u.acesso_todas_unidades, u.hora_inicio, u.hora_fim, u.ativo "
    "FROM usuarios u LEFT JOIN unidades un ON un.id = u.unidade_id";

const std::set<std::string> kFlags = {"acesso_todas_unidades", "ativo"};

const ApiError kUnknownUser(404, "Usuário não encontrado.");

nlohmann::json record(SQLite::Database& db, std::int64_t id) {
    SQLite::Statement q(db, std::string(kListing) + " WHERE u.id = ?");
    q.bind(1, id);
    if (!q.executeStep()) throw kUnknownUser;
    return rowObject(q, kFlags);
}

struct Stored {
    UserFields fields;
    bool ativo;
};

Stored stored(SQLite::Database& db, std::int64_t id) {
    SQLite::Statement q(db,
                        "SELECT nome, usuario, perfil, unidade_id, acesso_todas_unidades, hora_inicio, hora_fim, ativo "
                        "FROM usuarios WHERE id = ?");
    q.bind(1, id);
    if (!q.executeStep()) throw kUnknownUser;
    Stored s;
    s.fields.nome = q.getColumn(0).getString();
    s.fields.usuario = q.getColumn(1).getString();
    s.fields.perfil = q.getColumn(2).getString();
    if (!q.getColumn(3).isNull()) s.fields.unidadeId = q.getColumn(3).getInt64();
    s.fields.todasUnidades = q.getColumn(4).getInt() != 0;
    s.fields.horaInicio = q.getColumn(5).getString();
    s.fields.horaFim = q.getColumn(6).getString();
    s.ativo = q.getColumn(7).getInt() != 0;
    return s;
}

// What needs the database: the unit exists and the login is free. The login
// is compared as sign-in compares it, ignoring case.
void checkAgainstStored(SQLite::Database& db, const UserFields& f, std::int64_t self) {
    if (f.unidadeId) {
        SQLite::Statement unit(db, "SELECT 1 FROM unidades WHERE id = ?");
        unit.bind(1, *f.unidadeId);
        if (!unit.executeStep()) throw ApiError(422, "A unidade informada (unidade_id) não existe.");
    }
    SQLite::Statement taken(db, "SELECT 1 FROM usuarios WHERE usuario = ? COLLATE NOCASE AND id <> ?");
    taken.bind(1, f.usuario);
    taken.bind(2, self);
    if (taken.executeStep())
        throw ApiError(409, "O login \"" + f.usuario + "\" já está em uso por outro usuário. Escolha outro.");
}

// Someone must always be able to administer the company.
void keepAnAdministrator(SQLite::Database& db, std::int64_t leaving, const char* detail) {
    SQLite::Statement others(db, "SELECT 1 FROM usuarios WHERE perfil = 'ADMIN' AND ativo = 1 AND id <> ?");
    others.bind(1, leaving);
    if (!others.executeStep()) throw ApiError(409, detail);
}

void bindFields(SQLite::Statement& s, const UserFields& f) {
    s.bind(1, f.nome);
    s.bind(2, f.usuario);
    s.bind(3, f.perfil);
    if (f.unidadeId)
        s.bind(4, *f.unidadeId);
    else
        s.bind(4);
    s.bind(5, f.todasUnidades ? 1 : 0);
    s.bind(6, f.horaInicio);
    s.bind(7, f.horaFim);
}

nlohmann::json list(RequestContext& ctx) {
    SQLite::Statement q(ctx.db, std::string(kListing) + " ORDER BY u.id");
    return allRows(q, kFlags);
}

nlohmann::json create(RequestContext& ctx) {
    const auto& body = ctx.body();
    UserFields f;
    readUserFields(body, f, true);
    // Argon2 is slow on purpose; it runs before the write lock is taken.
    const std::string hash = secrets::hashPassword(readNewPassword(body, true));

    WriteTransaction tx(ctx.db);
    checkAgainstStored(ctx.db, f, 0);
    SQLite::Statement insert(ctx.db,
                             "INSERT INTO usuarios (nome, usuario, perfil, unidade_id, acesso_todas_unidades, "
                             "hora_inicio, hora_fim, senha_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    bindFields(insert, f);
    insert.bind(8, hash);
    insert.exec();
    const auto id = ctx.db.getLastInsertRowid();
    tx.commit();
    ctx.status = 201;
    return record(ctx.db, id);
}

nlohmann::json update(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    const auto& body = ctx.body();
    const std::string senha = readNewPassword(body, false);
    const std::string hash = senha.empty() ? std::string() : secrets::hashPassword(senha);

    WriteTransaction tx(ctx.db);
    const auto before = stored(ctx.db, id);
    UserFields f = before.fields;
    readUserFields(body, f, false);
    checkAgainstStored(ctx.db, f, id);
    if (before.ativo && before.fields.perfil == "ADMIN" && f.perfil != "ADMIN")
        keepAnAdministrator(ctx.db, id,
                            "Este é o único administrador ativo: a empresa precisa de pelo menos um. "
                            "Defina outro administrador antes de mudar este perfil.");

    SQLite::Statement save(ctx.db,
                           "UPDATE usuarios SET nome = ?, usuario = ?, perfil = ?, unidade_id = ?, "
                           "acesso_todas_unidades = ?, hora_inicio = ?, hora_fim = ? WHERE id = ?");
    bindFields(save, f);
    save.bind(8, id);
    save.exec();
    // The profile is where a user's permissions start: a new one starts them
    // over, or settings saved under the old profile would keep overriding it.
    if (f.perfil != before.fields.perfil) {
        SQLite::Statement reset(ctx.db, "DELETE FROM usuario_permissoes WHERE usuario_id = ?");
        reset.bind(1, id);
        reset.exec();
    }
    if (!hash.empty()) {
        SQLite::Statement password(ctx.db, "UPDATE usuarios SET senha_hash = ? WHERE id = ?");
        password.bind(1, hash);
        password.bind(2, id);
        password.exec();
        // Whoever knew the old password is signed out; a reset code asked for
        // before would undo the administrator's choice.
        revokeCredentials(ctx.db, id, http::firstValue(ctx.request.headers, "Authorization").value_or(""));
    }
    tx.commit();
    return record(ctx.db, id);
}

nlohmann::json toggleStatus(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    WriteTransaction tx(ctx.db);
    const auto current = stored(ctx.db, id);
    if (current.ativo) {
        if (id == ctx.signedIn().id)
            throw ApiError(409, "Você não pode desativar o seu próprio usuário.");
        if (current.fields.perfil == "ADMIN")
            keepAnAdministrator(ctx.db, id,
                                "Este é o único administrador ativo: a empresa precisa de pelo menos um. "
                                "Ative ou defina outro administrador antes de desativar este.");
        revokeCredentials(ctx.db, id);
    }
    SQLite::Statement flip(ctx.db, "UPDATE usuarios SET ativo = ? WHERE id = ?");
    flip.bind(1, current.ativo ? 0 : 1);
    flip.bind(2, id);
    flip.exec();
    tx.commit();
    return record(ctx.db, id);
}

nlohmann::json catalogue(RequestContext&) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& p : permissionCatalogue()) out.push_back({{"permissao", p.key}, {"descricao", p.descricao}});
    return out;
}

nlohmann::json permissionsOf(SQLite::Database& db, std::int64_t id) {
    const auto user = loadUser(db, id);
    if (!user) throw kUnknownUser;
    nlohmann::json out = nlohmann::json::array();
    for (const auto& p : permissionCatalogue())
        out.push_back({{"permissao", p.key}, {"permitido", user->permissions.at(p.key)}});
    return out;
}

nlohmann::json userPermissions(RequestContext& ctx) { return permissionsOf(ctx.db, ctx.idParam("id")); }

nlohmann::json savePermissions(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    std::map<std::string, bool> settings;
    for (const auto& item : ctx.arrayBody()) {
        if (!item.is_object()) throw ApiError(422, "Cada item deve trazer permissao e permitido.");
        const std::string key = requiredText(item, "permissao", "a permissão (permissao)");
        if (!isPermissionKey(key)) throw ApiError(422, "Permissão desconhecida: " + key + ".");
        const auto allowed = optionalBool(item, "permitido");
        if (!allowed) throw ApiError(422, "Informe permitido para a permissão " + key + ".");
        settings[key] = *allowed;
    }

    WriteTransaction tx(ctx.db);
    stored(ctx.db, id);
    SQLite::Statement upsert(ctx.db,
                             "INSERT INTO usuario_permissoes (usuario_id, permissao, permitido) VALUES (?, ?, ?) "
                             "ON CONFLICT(usuario_id, permissao) DO UPDATE SET permitido = excluded.permitido");
    for (const auto& [key, allowed] : settings) {
        upsert.bind(1, id);
        upsert.bind(2, key);
        upsert.bind(3, allowed ? 1 : 0);
        upsert.exec();
        upsert.reset();
    }
    tx.commit();
    return permissionsOf(ctx.db, id);
}

}  // namespace

void addUserRoutes(Router& router) {
    const auto admin = Access::needs({"usuarios_administrar"});
    // The fixed path first, so it is never taken for a user's id.
    router.add("GET", "/usuarios/permissoes-catalogo", admin, catalogue);
    router.add("GET", "/usuarios", admin, list);
    router.add("POST", "/usuarios", admin, create);
    router.add("PUT", "/usuarios/{id}", admin, update);
    router.add("POST", "/usuarios/{id}/alternar-status", admin, toggleStatus);
    router.add("GET", "/usuarios/{id}/permissoes", admin, userPermissions);
    router.add("PUT", "/usuarios/{id}/permissoes", admin, savePermissions);
}

}  // namespace mervana::service
