/*
 * Lists, creates, changes, activates and deactivates users and sets their permissions. Each write
 * opens a WriteTransaction, checks against the stored rows in it, writes, logs the change and
 * commits, then answers with what is read back from the database. Passwords are hashed ahead of
 * the transaction. update and toggleStatus both go through keepAnAdministrator when they would
 * take away an active ADMIN.
 */
#include "service/src/users/user_routes.hpp"

#include "service/src/auth/permissions.hpp"
#include "service/src/auth/secrets.hpp"
#include "service/src/auth/sessions.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/activity/activity_log.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/users/user_fields.hpp"

namespace mervana::service {
namespace {

// The password hash stays out of every answer.
constexpr char kListing[] =
    "SELECT u.id, u.nome, u.usuario, u.perfil, u.unidade_id, COALESCE(un.nome, '') AS unidade, "
    "u.acesso_todas_unidades, u.hora_inicio, u.hora_fim, u.ativo "
    "FROM usuarios u LEFT JOIN unidades un ON un.id = u.unidade_id";

// Shared by list and record, so that a user looks the same in the listing and in the answer to a
// change.
const JsonShape kShape = JsonShape().flags({"acesso_todas_unidades", "ativo"});

// throw copies this constant, so one object serves every handler that finds no row for an id.
const ApiError kUnknownUser(404, "Usuário não encontrado.");

// create, update and toggleStatus call this after their commit, so the answer shows the row as
// stored, with the unit's name joined in, and not the values sent.
nlohmann::json record(SQLite::Database& db, std::int64_t id) {
    const auto row = Sql(db).one(std::string(kListing) + " WHERE u.id = ?", id);
    if (!row) throw kUnknownUser;
    return row->json(kShape);
}

// ativo stands beside the fields and not among them: readUserFields can't change it, so an update
// leaves the status alone.
struct Stored {
    UserFields fields;
    bool ativo;
};

// Fills the same UserFields that readUserFields writes to, so that update can lay the body over
// the result. Call it inside the write transaction when a decision depends on it, or the row could
// change before the write that follows.
Stored stored(SQLite::Database& db, std::int64_t id) {
    const auto row = Sql(db).one("SELECT nome, usuario, perfil, unidade_id, acesso_todas_unidades, hora_inicio, "
                                 "hora_fim, ativo FROM usuarios WHERE id = ?",
                                 id);
    if (!row) throw kUnknownUser;
    Stored s;
    s.fields.nome = row->text("nome");
    s.fields.usuario = row->text("usuario");
    s.fields.perfil = row->text("perfil");
    s.fields.unidadeId = row->optionalInteger("unidade_id");
    s.fields.todasUnidades = row->flag("acesso_todas_unidades");
    s.fields.horaInicio = row->text("hora_inicio");
    s.fields.horaFim = row->text("hora_fim");
    s.ativo = row->flag("ativo");
    return s;
}

// What needs the database: the unit exists and the login is free. The login
// is compared as sign-in compares it, ignoring case.
void checkAgainstStored(SQLite::Database& db, const UserFields& f, std::int64_t self) {
    Sql sql(db);
    // A user without a unit skips this check. The login query leaves out self, so that an update
    // may keep its own login; create passes 0 because the user has no id yet. With "Ana" stored
    // for someone else, "ana" is refused.
    if (f.unidadeId && !sql.exists("SELECT 1 FROM unidades WHERE id = ?", *f.unidadeId))
        throw ApiError(422, "A unidade informada (unidade_id) não existe.");
    if (sql.exists("SELECT 1 FROM usuarios WHERE usuario = ? COLLATE NOCASE AND id <> ?", f.usuario, self))
        throw ApiError(409, "O login \"" + f.usuario + "\" já está em uso por outro usuário. Escolha outro.");
}

// Someone must always be able to administer the company.
void keepAnAdministrator(SQLite::Database& db, std::int64_t leaving, const char* detail) {
    // leaving is left out by id because its row still says active ADMIN when this runs. Inactive
    // administrators don't count.
    if (!Sql(db).exists("SELECT 1 FROM usuarios WHERE perfil = 'ADMIN' AND ativo = 1 AND id <> ?", leaving))
        throw ApiError(409, detail);
}

// A user's changes are company-wide: users are not kept per unit.
void logUserChange(RequestContext& ctx, const char* operation, std::int64_t id, const std::string& description) {
    // The nullopt stands where other log entries put a unit.
    logActivity(ctx, {"Usuários", operation, std::to_string(id), description, std::nullopt});
}

nlohmann::json list(RequestContext& ctx) {
    return Sql(ctx.db).records(kShape, std::string(kListing) + " ORDER BY u.id");
}

nlohmann::json create(RequestContext& ctx) {
    const auto& body = ctx.body();
    UserFields f;
    readUserFields(body, f, true);
    // Argon2 is slow on purpose; it runs before the write lock is taken.
    const std::string hash = secrets::hashPassword(readNewPassword(body, true));

    WriteTransaction tx(ctx.db);
    checkAgainstStored(ctx.db, f, 0);
    // ativo is not given, so a new user's status comes from the column's default.
    const auto id = Sql(ctx.db).insert("INSERT INTO usuarios (nome, usuario, perfil, unidade_id, acesso_todas_unidades, "
                                       "hora_inicio, hora_fim, senha_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                       f.nome, f.usuario, f.perfil, f.unidadeId, f.todasUnidades, f.horaInicio,
                                       f.horaFim, hash);
    logUserChange(ctx, "Usuário criado", id, f.nome + " (" + f.usuario + "), perfil " + f.perfil);
    tx.commit();
    ctx.status = 201;
    return record(ctx.db, id);
}

nlohmann::json update(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    const auto& body = ctx.body();
    // Read and hashed ahead of the transaction, as in create. From here on an empty hash means
    // that no new password was sent.
    const std::string senha = readNewPassword(body, false);
    const std::string hash = senha.empty() ? std::string() : secrets::hashPassword(senha);

    WriteTransaction tx(ctx.db);
    const auto before = stored(ctx.db, id);
    UserFields f = before.fields;
    // The body is laid over the row read under the transaction, so fields it leaves out are
    // written back as they are now. Reading the row earlier could undo another administrator's
    // change made in between.
    readUserFields(body, f, false);
    checkAgainstStored(ctx.db, f, id);
    // Only an active ADMIN moving to another profile can leave the company without one: an
    // inactive one did not count before either.
    if (before.ativo && before.fields.perfil == "ADMIN" && f.perfil != "ADMIN")
        keepAnAdministrator(ctx.db, id,
                            "Este é o único administrador ativo: a empresa precisa de pelo menos um. "
                            "Defina outro administrador antes de mudar este perfil.");

    Sql sql(ctx.db);
    sql.run("UPDATE usuarios SET nome = ?, usuario = ?, perfil = ?, unidade_id = ?, acesso_todas_unidades = ?, "
            "hora_inicio = ?, hora_fim = ? WHERE id = ?",
            f.nome, f.usuario, f.perfil, f.unidadeId, f.todasUnidades, f.horaInicio, f.horaFim, id);
    // The profile is where a user's permissions start: a new one starts them
    // over, or settings saved under the old profile would keep overriding it.
    if (f.perfil != before.fields.perfil) sql.run("DELETE FROM usuario_permissoes WHERE usuario_id = ?", id);
    if (!hash.empty()) {
        sql.run("UPDATE usuarios SET senha_hash = ? WHERE id = ?", hash, id);
        // Whoever knew the old password is signed out; a reset code asked for
        // before would undo the administrator's choice.
        revokeCredentials(ctx.db, id, http::firstValue(ctx.request.headers, "Authorization").value_or(""));
    }
    // The log tells that the password was replaced, without its value or its hash.
    logUserChange(ctx, "Usuário alterado", id,
                  f.nome + " (" + f.usuario + "), perfil " + f.perfil + (hash.empty() ? "" : "; senha trocada"));
    tx.commit();
    return record(ctx.db, id);
}

nlohmann::json toggleStatus(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    // The new status is the opposite of the stored one, so reading and writing share a
    // transaction: two calls at once switch the user off and on again instead of both acting on
    // the same old value.
    WriteTransaction tx(ctx.db);
    const auto current = stored(ctx.db, id);
    if (current.ativo) {
        // Tested before the administrator rule, so a sole administrator trying to leave gets this
        // message. Activating a user needs neither check.
        if (id == ctx.signedIn().id)
            throw ApiError(409, "Você não pode desativar o seu próprio usuário.");
        if (current.fields.perfil == "ADMIN")
            keepAnAdministrator(ctx.db, id,
                                "Este é o único administrador ativo: a empresa precisa de pelo menos um. "
                                "Ative ou defina outro administrador antes de desativar este.");
        // Runs in the same transaction as the status change, so that neither is kept without the
        // other.
        revokeCredentials(ctx.db, id);
    }
    // current still holds the old status: its negation is the new one, and the log line below
    // picks its wording by the old.
    Sql(ctx.db).run("UPDATE usuarios SET ativo = ? WHERE id = ?", !current.ativo, id);
    logUserChange(ctx, current.ativo ? "Usuário desativado" : "Usuário ativado", id,
                  current.fields.nome + " (" + current.fields.usuario + ")");
    tx.commit();
    return record(ctx.db, id);
}

nlohmann::json catalogue(RequestContext&) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& p : permissionCatalogue()) out.push_back({{"permissao", p.key}, {"descricao", p.descricao}});
    return out;
}

// Answers with the whole catalogue in its own order, not just the settings saved for the user.
// at() throws on a missing key, so loadUser has to supply a value for each catalogue key.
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
    // When the body repeats a permission, the last value wins; the map also has the keys written
    // and logged in sorted order. The whole list is checked before the transaction opens, so one
    // bad item means nothing is saved.
    std::map<std::string, bool> settings;
    for (const auto& item : ctx.arrayBody()) {
        if (!item.is_object()) throw ApiError(422, "Cada item deve trazer permissao e permitido.");
        const std::string key = requiredText(item, "permissao", "a permissão (permissao)");
        if (!isPermissionKey(key)) throw ApiError(422, "Permissão desconhecida: " + key + ".");
        const auto allowed = optionalBool(item, "permitido");
        // A missing permitido is kept apart from false: reading it as false would quietly deny the
        // permission.
        if (!allowed) throw ApiError(422, "Informe permitido para a permissão " + key + ".");
        settings[key] = *allowed;
    }

    WriteTransaction tx(ctx.db);
    // Gives the 404 for an unknown id before anything is written, and the login for the log line.
    const auto user = stored(ctx.db, id);
    Sql sql(ctx.db);
    std::string changed;
    for (const auto& [key, allowed] : settings) {
        // A setting already saved for this user and key is overwritten. Permissions the body
        // doesn't mention keep theirs, so this is a partial change and not a replacement of the
        // set.
        sql.run("INSERT INTO usuario_permissoes (usuario_id, permissao, permitido) VALUES (?, ?, ?) "
                "ON CONFLICT (usuario_id, permissao) DO UPDATE SET permitido = excluded.permitido",
                id, key, allowed);
        // Turning one permission on and another off reads like "estoque_transferir sim,
        // produtos_ver não".
        changed += (changed.empty() ? "" : ", ") + key + (allowed ? " sim" : " não");
    }
    logUserChange(ctx, "Permissões alteradas", id, user.fields.usuario + ": " + changed);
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
