#include "service/src/auth/auth_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/auth/login_rule.hpp"
#include "service/src/auth/login_throttle.hpp"
#include "service/src/auth/mailer.hpp"
#include "service/src/auth/password_rule.hpp"
#include "service/src/auth/secrets.hpp"
#include "service/src/auth/sessions.hpp"
#include "service/src/core/config.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"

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
    const auto row = Sql(db).one("SELECT id, senha_hash, ativo, nome, email FROM usuarios "
                                 "WHERE usuario = ? COLLATE NOCASE OR (email <> '' AND email = ? COLLATE NOCASE) "
                                 "ORDER BY usuario = ? COLLATE NOCASE DESC LIMIT 1",
                                 login, login, login);
    if (!row) return std::nullopt;
    return LoginRow{row->integer("id"), row->text("senha_hash"), row->flag("ativo"), row->text("nome"),
                    row->text("email")};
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
    WriteTransaction tx(ctx.db);
    const std::string token = createSession(ctx.db, row->id);
    Sql sql(ctx.db);
    logActivity(sql, row->id, {"Acesso", "Entrada", std::to_string(row->id), row->nome + " entrou no sistema", std::nullopt});
    tx.commit();
    return {{"access_token", token}, {"token_type", "bearer"}};
}

nlohmann::json logout(RequestContext& ctx) {
    WriteTransaction tx(ctx.db);
    endSession(ctx.db, http::firstValue(ctx.request.headers, "Authorization").value_or(""));
    logActivity(ctx, {"Acesso", "Saída", std::to_string(ctx.signedIn().id), ctx.signedIn().nome + " saiu do sistema",
                      std::nullopt});
    tx.commit();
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
        Sql sql(ctx.db);
        if (sql.exists("SELECT 1 FROM codigos_redefinicao WHERE usuario_id = ? AND expira_em > ?", row->id,
                       nowSeconds() + kResetCodeSeconds - kResendSeconds))
            return answer;
        sql.run("INSERT INTO codigos_redefinicao (usuario_id, codigo_hash, expira_em, tentativas) VALUES (?, ?, ?, 0) "
                "ON CONFLICT (usuario_id) DO UPDATE SET codigo_hash = excluded.codigo_hash, "
                "expira_em = excluded.expira_em, tentativas = 0",
                row->id, codeHash, nowSeconds() + kResetCodeSeconds);
        logActivity(sql, std::nullopt, {"Acesso", "Código de redefinição enviado", std::to_string(row->id),
                                        "Código para redefinir a senha de " + row->nome, std::nullopt});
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
    Sql sql(db);
    const auto code =
        sql.one("SELECT codigo_hash, expira_em, tentativas FROM codigos_redefinicao WHERE usuario_id = ?", userId);
    if (!code || code->integer("expira_em") < nowSeconds() || code->integer("tentativas") >= kResetAttempts)
        return std::nullopt;
    sql.run("UPDATE codigos_redefinicao SET tentativas = tentativas + 1 WHERE usuario_id = ?", userId);
    tx.commit();
    return code->text("codigo_hash");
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
    Sql sql(ctx.db);
    const auto still = sql.one("SELECT codigo_hash, expira_em FROM codigos_redefinicao WHERE usuario_id = ?", row->id);
    if (!still || still->text("codigo_hash") != *pending || still->integer("expira_em") < nowSeconds()) throw invalid;
    sql.run("UPDATE usuarios SET senha_hash = ? WHERE id = ?", hash, row->id);
    // The code is spent, and sessions opened with the old password end.
    revokeCredentials(ctx.db, row->id);
    logActivity(sql, row->id, {"Acesso", "Senha redefinida", std::to_string(row->id),
                               "Senha de " + row->nome + " redefinida com código", std::nullopt});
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
