#include "service/src/auth/sessions.hpp"

#include "service/src/auth/permissions.hpp"
#include "service/src/auth/secrets.hpp"
#include "common/http_types.hpp"

#include <chrono>

namespace mervana::service {

std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string createSession(SQLite::Database& db, std::int64_t userId) {
    const std::string token = secrets::newToken();
    const auto now = nowSeconds();
    SQLite::Statement insert(db, "INSERT INTO sessoes (token_hash, usuario_id, criado_em, expira_em) VALUES (?, ?, ?, ?)");
    insert.bind(1, secrets::digest(token));
    insert.bind(2, userId);
    insert.bind(3, now);
    insert.bind(4, now + kSessionSeconds);
    insert.exec();
    SQLite::Statement prune(db, "DELETE FROM sessoes WHERE expira_em < ?");
    prune.bind(1, now);
    prune.exec();
    return token;
}

std::optional<User> loadUser(SQLite::Database& db, std::int64_t userId) {
    SQLite::Statement q(db,
                        "SELECT id, nome, usuario, email, perfil, unidade_id, acesso_todas_unidades, ativo "
                        "FROM usuarios WHERE id = ?");
    q.bind(1, userId);
    if (!q.executeStep()) return std::nullopt;
    User user;
    user.id = q.getColumn(0).getInt64();
    user.nome = q.getColumn(1).getString();
    user.usuario = q.getColumn(2).getString();
    user.email = q.getColumn(3).getString();
    user.perfil = q.getColumn(4).getString();
    if (!q.getColumn(5).isNull()) user.unidadeId = q.getColumn(5).getInt64();
    user.todasUnidades = q.getColumn(6).getInt() != 0;
    user.ativo = q.getColumn(7).getInt() != 0;

    std::map<std::string, bool> own;
    SQLite::Statement p(db, "SELECT permissao, permitido FROM usuario_permissoes WHERE usuario_id = ?");
    p.bind(1, userId);
    while (p.executeStep()) own[p.getColumn(0).getString()] = p.getColumn(1).getInt() != 0;
    user.permissions = effectivePermissions(user.perfil, own);
    return user;
}

std::optional<User> authenticate(SQLite::Database& db, const std::string& authorization) {
    const auto token = http::bearerToken(authorization);
    if (!token) return std::nullopt;
    SQLite::Statement q(db, "SELECT usuario_id FROM sessoes WHERE token_hash = ? AND expira_em >= ?");
    q.bind(1, secrets::digest(*token));
    q.bind(2, nowSeconds());
    if (!q.executeStep()) return std::nullopt;
    return loadUser(db, q.getColumn(0).getInt64());
}

void endSession(SQLite::Database& db, const std::string& authorization) {
    const auto token = http::bearerToken(authorization);
    if (!token) return;
    SQLite::Statement del(db, "DELETE FROM sessoes WHERE token_hash = ?");
    del.bind(1, secrets::digest(*token));
    del.exec();
}

void endSessions(SQLite::Database& db, std::int64_t userId, const std::string& keepAuthorization) {
    const auto keep = http::bearerToken(keepAuthorization);
    SQLite::Statement del(db, "DELETE FROM sessoes WHERE usuario_id = ? AND token_hash <> ?");
    del.bind(1, userId);
    del.bind(2, keep ? secrets::digest(*keep) : std::string());
    del.exec();
}

void revokeCredentials(SQLite::Database& db, std::int64_t userId, const std::string& keepAuthorization) {
    endSessions(db, userId, keepAuthorization);
    SQLite::Statement codes(db, "DELETE FROM codigos_redefinicao WHERE usuario_id = ?");
    codes.bind(1, userId);
    codes.exec();
}

}  // namespace mervana::service
