#include "service/src/auth/auth_routes.hpp"

#include "service/src/auth/login_rule.hpp"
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

// What an unknown login, or a reset without a usable code, is checked
// against, so that it costs what a real check costs.
const std::string& decoyHash() {
    static const std::string decoy = secrets::hashPassword(secrets::newToken());
    return decoy;
}

const char* const kSignInRefused = "Usuário ou senha inválidos.";

nlohmann::json login(RequestContext& ctx) {
    const auto& body = ctx.body();
    const std::string usuario = requiredLogin(body, "usuario", "o usuário");
    const std::string senha = requiredText(body, "senha", "a senha", false);
    // The attempt counts before the slow check: parallel guesses cannot all
    // be checked before the first failure is counted.
    LoginThrottle& throttle = signInThrottle();
    if (!throttle.reserve(usuario))
        throw ApiError(429, "Muitas tentativas de acesso. Aguarde 15 minutos e tente novamente.");
    const auto row = findLogin(ctx.db, usuario);
    // An unknown login and an inactive account cost what a wrong password
    // costs and get its answer: whoever does not know the password learns
    // nothing of the account.
    const bool rightPassword = secrets::verifyPassword(row ? row->hash : decoyHash(), senha);
    if (!rightPassword || !row || !row->ativo) throw ApiError(401, kSignInRefused);
    throttle.succeeded(usuario);
    return {{"access_token", createSession(ctx.db, row->id)}, {"token_type", "bearer"}};
}

nlohmann::json logout(RequestContext& ctx) {
    endSession(ctx.db, http::firstValue(ctx.request.headers, "Authorization").value_or(""));
    return {{"mensagem", "Sessão encerrada."}};
}

nlohmann::json forgotPassword(RequestContext& ctx) {
    const std::string usuario = requiredLogin(ctx.body(), "usuario", "o e-mail ou usuário");
    // The same answer whether or not the login exists, so it cannot be used
    // to find out who has an account.
    const nlohmann::json answer = {
        {"mensagem", "Se o usuário existir, enviamos um código de 6 dígitos válido por 15 minutos."}};
    // The same time too: every path makes and hashes a code first, whether
    // or not it is then stored and sent, and the hashing holds no lock.
    const std::string code = secrets::newResetCode();
    const std::string codeHash = secrets::hashPassword(code);
    const auto row = findLogin(ctx.db, usuario);
    if (!row || !row->ativo) return answer;
    {
        WriteTransaction tx(ctx.db);
        // One code a minute at most, so the form cannot be used to flood a
        // mailbox; asked inside the transaction, so two requests at once
        // cannot both send one.
        SQLite::Statement recent(ctx.db,
                                 "SELECT 1 FROM codigos_redefinicao WHERE usuario_id = ? AND expira_em > ?");
        recent.bind(1, row->id);
        recent.bind(2, nowSeconds() + kResetCodeSeconds - kResendSeconds);
        if (recent.executeStep()) return answer;
        recent.reset();
        SQLite::Statement upsert(ctx.db,
                                 "INSERT INTO codigos_redefinicao (usuario_id, codigo_hash, expira_em, tentativas) "
                                 "VALUES (?, ?, ?, 0) ON CONFLICT(usuario_id) DO UPDATE SET "
                                 "codigo_hash = excluded.codigo_hash, expira_em = excluded.expira_em, tentativas = 0");
        upsert.bind(1, row->id);
        upsert.bind(2, codeHash);
        upsert.bind(3, nowSeconds() + kResetCodeSeconds);
        upsert.exec();
        tx.commit();
    }
    deliverSoon(ctx.config, Message{row->email, row->nome, "Mervana: código para redefinir a senha",
                                    "Olá, " + row->nome + ".\r\n\r\nSeu código para redefinir a senha é " + code +
                                        ".\r\nEle vale por 15 minutos. Se você não pediu, ignore esta mensagem."});
    return answer;
}

// Takes one of the attempts of the user's pending code, in a short write
// transaction of its own, before the code is checked: parallel guesses
// cannot all be checked against the same count. Answers the code's hash, or
// nothing when there is no code, it expired or its attempts are spent.
std::optional<std::string> takeResetAttempt(SQLite::Database& db, std::int64_t userId) {
    WriteTransaction tx(db);
    SQLite::Statement q(db, "SELECT codigo_hash, expira_em, tentativas FROM codigos_redefinicao WHERE usuario_id = ?");
    q.bind(1, userId);
    if (!q.executeStep()) return std::nullopt;
    std::string hash = q.getColumn(0).getString();
    const auto expires = q.getColumn(1).getInt64();
    const int attempts = q.getColumn(2).getInt();
    q.reset();
    if (expires < nowSeconds() || attempts >= kResetAttempts) return std::nullopt;
    SQLite::Statement count(db, "UPDATE codigos_redefinicao SET tentativas = tentativas + 1 WHERE usuario_id = ?");
    count.bind(1, userId);
    count.exec();
    tx.commit();
    return hash;
}

nlohmann::json resetPassword(RequestContext& ctx) {
    const auto& body = ctx.body();
    const std::string usuario = requiredLogin(body, "usuario", "o usuário");
    const std::string codigo = requiredText(body, "codigo", "o código recebido");
    const std::string nova = requiredText(body, "nova_senha", "a nova senha", false);
    requireLongEnoughPassword(nova, "A nova senha");

    const auto invalid = ApiError(400, "Código inválido ou expirado. Solicite um novo código.");
    const auto row = findLogin(ctx.db, usuario);
    const auto pending = row ? takeResetAttempt(ctx.db, row->id) : std::nullopt;
    // Argon2 runs outside any transaction, so a burst of guesses never holds
    // up a sale; every refusal costs the same check.
    const bool rightCode = secrets::verifyPassword(pending ? *pending : decoyHash(), codigo);
    if (!rightCode || !pending) throw invalid;
    const std::string hash = secrets::hashPassword(nova);

    WriteTransaction tx(ctx.db);
    // While the code was checked it may have been replaced by a new one,
    // spent by another reset or dropped by a password change: only the code
    // that was checked, still pending and in time, changes the password.
    SQLite::Statement still(ctx.db, "SELECT codigo_hash, expira_em FROM codigos_redefinicao WHERE usuario_id = ?");
    still.bind(1, row->id);
    if (!still.executeStep() || still.getColumn(0).getString() != *pending ||
        still.getColumn(1).getInt64() < nowSeconds())
        throw invalid;
    still.reset();
    SQLite::Statement update(ctx.db, "UPDATE usuarios SET senha_hash = ? WHERE id = ?");
    update.bind(1, hash);
    update.bind(2, row->id);
    update.exec();
    // The code is spent, and sessions opened with the old password end.
    revokeCredentials(ctx.db, row->id);
    tx.commit();
    return {{"mensagem", "Senha redefinida. Entre com a nova senha."}};
}

}  // namespace

LoginThrottle& signInThrottle() {
    static LoginThrottle throttle;
    return throttle;
}

void addAuthRoutes(Router& router) {
    decoyHash();  // made now, not during the first sign-in
    router.add("POST", "/auth/login", Access::open(), login);
    router.add("POST", "/auth/logout", Access::signedIn(), logout);
    router.add("POST", "/auth/esqueci-senha", Access::open(), forgotPassword);
    router.add("POST", "/auth/redefinir-senha", Access::open(), resetPassword);
}

}  // namespace mervana::service
