#include "service/src/auth/auth_routes.hpp"

#include "service/src/auth/login_throttle.hpp"
#include "service/src/auth/mailer.hpp"
#include "service/src/auth/password_rule.hpp"
#include "service/src/auth/secrets.hpp"
#include "service/src/auth/sessions.hpp"
#include "service/src/core/config.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"


namespace mervana::service {
namespace {

constexpr std::int64_t kResetCodeSeconds = 15 * 60;
constexpr int kResetAttempts = 5;
constexpr std::int64_t kResendSeconds = 60;

struct LoginRow {
    std::int64_t id;
    std::string hash;
    bool ativo;
    std::string nome;
    std::string email;
};

// A login matches the user name or, failing that, the e-mail address.
std::optional<LoginRow> findLogin(SQLite::Database& db, const std::string& login) {
    SQLite::Statement q(db,
                        "SELECT id, senha_hash, ativo, nome, email FROM usuarios "
                        "WHERE usuario = ?1 COLLATE NOCASE OR (email <> '' AND email = ?1 COLLATE NOCASE) "
                        "ORDER BY usuario = ?1 COLLATE NOCASE DESC LIMIT 1");
    q.bind(1, login);
    if (!q.executeStep()) return std::nullopt;
    return LoginRow{q.getColumn(0).getInt64(), q.getColumn(1).getString(), q.getColumn(2).getInt() != 0,
                    q.getColumn(3).getString(), q.getColumn(4).getString()};
}

nlohmann::json login(RequestContext& ctx, LoginThrottle& throttle) {
    const auto& body = ctx.body();
    const std::string usuario = requiredText(body, "usuario", "o usuário");
    const std::string senha = requiredText(body, "senha", "a senha", false);
    if (!throttle.allowed(usuario))
        throw ApiError(429, "Muitas tentativas de acesso. Aguarde 15 minutos e tente novamente.");
    const auto row = findLogin(ctx.db, usuario);
    // An unknown login costs as much as a wrong password.
    static const std::string decoy = secrets::hashPassword(secrets::newToken());
    const bool ok = secrets::verifyPassword(row ? row->hash : decoy, senha) && row;
    if (!ok) {
        throttle.failed(usuario);
        throw ApiError(401, "Usuário ou senha inválidos.");
    }
    throttle.succeeded(usuario);
    if (!row->ativo) throw ApiError(403, "Usuário inativo. Procure o administrador.");
    return {{"access_token", createSession(ctx.db, row->id)}, {"token_type", "bearer"}};
}

nlohmann::json forgotPassword(RequestContext& ctx) {
    const std::string usuario = requiredText(ctx.body(), "usuario", "o e-mail ou usuário");
    // The same answer whether or not the login exists, so it cannot be used
    // to find out who has an account.
    const nlohmann::json answer = {
        {"mensagem", "Se o usuário existir, enviamos um código de 6 dígitos válido por 15 minutos."}};
    const auto row = findLogin(ctx.db, usuario);
    if (!row || !row->ativo) {
        secrets::hashPassword(secrets::newResetCode());  // costs what a real request costs
        return answer;
    }
    // One code a minute at most, so the form cannot be used to flood a mailbox.
    SQLite::Statement recent(ctx.db, "SELECT 1 FROM codigos_redefinicao WHERE usuario_id = ? AND expira_em > ?");
    recent.bind(1, row->id);
    recent.bind(2, nowSeconds() + kResetCodeSeconds - kResendSeconds);
    if (recent.executeStep()) return answer;

    const std::string code = secrets::newResetCode();
    {
        WriteTransaction tx(ctx.db);
        SQLite::Statement upsert(ctx.db,
                                 "INSERT INTO codigos_redefinicao (usuario_id, codigo_hash, expira_em, tentativas) "
                                 "VALUES (?, ?, ?, 0) ON CONFLICT(usuario_id) DO UPDATE SET "
                                 "codigo_hash = excluded.codigo_hash, expira_em = excluded.expira_em, tentativas = 0");
        upsert.bind(1, row->id);
        upsert.bind(2, secrets::hashPassword(code));
        upsert.bind(3, nowSeconds() + kResetCodeSeconds);
        upsert.exec();
        tx.commit();
    }
    deliver(ctx.config, Message{row->email, row->nome, "Mervana: código para redefinir a senha",
                                "Olá, " + row->nome + ".\r\n\r\nSeu código para redefinir a senha é " + code +
                                    ".\r\nEle vale por 15 minutos. Se você não pediu, ignore esta mensagem."});
    return answer;
}

nlohmann::json resetPassword(RequestContext& ctx) {
    const auto& body = ctx.body();
    const std::string usuario = requiredText(body, "usuario", "o usuário");
    const std::string codigo = requiredText(body, "codigo", "o código recebido");
    const std::string nova = requiredText(body, "nova_senha", "a nova senha", false);
    requireLongEnoughPassword(nova, "A nova senha");

    const auto invalid = ApiError(400, "Código inválido ou expirado. Solicite um novo código.");
    const auto row = findLogin(ctx.db, usuario);
    if (!row) throw invalid;
    WriteTransaction tx(ctx.db);
    SQLite::Statement q(ctx.db, "SELECT codigo_hash, expira_em, tentativas FROM codigos_redefinicao WHERE usuario_id = ?");
    q.bind(1, row->id);
    if (!q.executeStep()) throw invalid;
    const std::string hash = q.getColumn(0).getString();
    const auto expires = q.getColumn(1).getInt64();
    const int attempts = q.getColumn(2).getInt();
    q.reset();
    if (expires < nowSeconds() || attempts >= kResetAttempts) throw invalid;
    if (!secrets::verifyPassword(hash, codigo)) {
        SQLite::Statement count(ctx.db, "UPDATE codigos_redefinicao SET tentativas = tentativas + 1 WHERE usuario_id = ?");
        count.bind(1, row->id);
        count.exec();
        tx.commit();
        throw invalid;
    }
    SQLite::Statement update(ctx.db, "UPDATE usuarios SET senha_hash = ? WHERE id = ?");
    update.bind(1, secrets::hashPassword(nova));
    update.bind(2, row->id);
    update.exec();
    // The code is spent, and sessions opened with the old password end.
    revokeCredentials(ctx.db, row->id);
    tx.commit();
    return {{"mensagem", "Senha redefinida. Entre com a nova senha."}};
}

}  // namespace

void addAuthRoutes(Router& router) {
    static LoginThrottle throttle;
    router.add("POST", "/auth/login", Access::open(), [](RequestContext& ctx) { return login(ctx, throttle); });
    router.add("POST", "/auth/esqueci-senha", Access::open(), forgotPassword);
    router.add("POST", "/auth/redefinir-senha", Access::open(), resetPassword);
}

}  // namespace mervana::service
