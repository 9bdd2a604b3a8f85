/*
 * Issues access tokens, turns an Authorization header back into a user, and ends sessions. The
 * plain token leaves createSession once; afterwards the header's token is digested again and
 * matched against token_hash, so the table alone cannot give a token back. authenticate finds the
 * session's user id and hands it to loadUser, which reads the user afresh, so changed permissions
 * take effect on the next request.
 */
#include "service/src/auth/sessions.hpp"

#include "service/src/auth/permissions.hpp"
#include "service/src/auth/secrets.hpp"
#include "common/http_types.hpp"
#include "service/src/db/sql.hpp"

#include <chrono>

namespace mervana::service {

std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string createSession(SQLite::Database& db, std::int64_t userId) {
    const std::string token = secrets::newToken();
    const auto now = nowSeconds();
    Sql sql(db);
    // Expiry is fixed at creation and not extended by use: a session made at second 1000 gets 1000
    // + 43200 = 44200, is still accepted at 44200 and refused at 44201.
    sql.run("INSERT INTO sessoes (token_hash, usuario_id, criado_em, expira_em) VALUES (?, ?, ?, ?)",
            secrets::digest(token), userId, now, now + kSessionSeconds);
    // Each sign-in also clears out expired sessions, whoever they belong to. The bound matches
    // authenticate, which accepts expira_em >= now, so no session still valid is removed.
    sql.run("DELETE FROM sessoes WHERE expira_em < ?", now);
    return token;
}

std::optional<User> loadUser(SQLite::Database& db, std::int64_t userId) {
    Sql sql(db);
    const auto row = sql.one("SELECT id, nome, usuario, email, perfil, unidade_id, acesso_todas_unidades, ativo "
                             "FROM usuarios WHERE id = ?",
                             userId);
    if (!row) return std::nullopt;
    User user;
    user.id = row->integer("id");
    user.nome = row->text("nome");
    user.usuario = row->text("usuario");
    user.email = row->text("email");
    user.perfil = row->text("perfil");
    user.unidadeId = row->optionalInteger("unidade_id");
    user.todasUnidades = row->flag("acesso_todas_unidades");
    user.ativo = row->flag("ativo");

    // Only the user's explicit settings are stored; effectivePermissions lays them over the
    // profile's defaults, so a key without a row keeps its default.
    std::map<std::string, bool> own;
    for (const auto& p : sql.all("SELECT permissao, permitido FROM usuario_permissoes WHERE usuario_id = ?", userId))
        own[p.text("permissao")] = p.flag("permitido");
    user.permissions = effectivePermissions(user.perfil, own);
    return user;
}

std::optional<User> authenticate(SQLite::Database& db, const std::string& authorization) {
    const auto token = http::bearerToken(authorization);
    if (!token) return std::nullopt;
    const auto row = Sql(db).one("SELECT usuario_id FROM sessoes WHERE token_hash = ? AND expira_em >= ?",
                                 secrets::digest(*token), nowSeconds());
    if (!row) return std::nullopt;
    return loadUser(db, row->integer("usuario_id"));
}

void endSession(SQLite::Database& db, const std::string& authorization) {
    const auto token = http::bearerToken(authorization);
    if (!token) return;
    Sql(db).run("DELETE FROM sessoes WHERE token_hash = ?", secrets::digest(*token));
}

void endSessions(SQLite::Database& db, std::int64_t userId, const std::string& keepAuthorization) {
    const auto keep = http::bearerToken(keepAuthorization);
    // Without a token to keep, the digest is compared with an empty text rather than NULL. No
    // 64-digit digest equals it, so each of the user's sessions goes; a comparison with NULL would
    // match no row and delete nothing.
    Sql(db).run("DELETE FROM sessoes WHERE usuario_id = ? AND token_hash <> ?", userId,
                keep ? secrets::digest(*keep) : std::string());
}

void revokeCredentials(SQLite::Database& db, std::int64_t userId, const std::string& keepAuthorization) {
    endSessions(db, userId, keepAuthorization);
    // The two deletes take effect together only when the caller already holds a transaction.
    Sql(db).run("DELETE FROM codigos_redefinicao WHERE usuario_id = ?", userId);
}

}  // namespace mervana::service
