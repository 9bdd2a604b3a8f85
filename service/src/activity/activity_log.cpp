/*
 * Writes activity lines as rows of registro_atividades. The request overload opens an Sql on the
 * request's database and passes on the signed-in user's id, or no user, to the overload that does
 * the insert. Neither opens or commits a transaction, so the row stands or falls with the
 * caller's.
 */
#include "service/src/activity/activity_log.hpp"

#include "service/src/core/request_context.hpp"

namespace mervana::service {
namespace {

// Bounded, so a long name copied into a description cannot bloat the log.
std::string clipped(const std::string& text, std::size_t characters) {
    std::size_t count = 0;
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so a cut never splits a character: "éa"
    // clipped to 1 gives the two bytes of "é".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == characters) return text.substr(0, i);
    }
    return text;
}

}  // namespace

void logActivity(Sql& sql, std::optional<std::int64_t> user, const Activity& activity) {
    sql.run("INSERT INTO registro_atividades (criado_em, usuario_id, unidade_id, modulo, operacao, codigo, descricao) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            storedNow(), user, activity.unit, activity.module, activity.operation, clipped(activity.code, 100),
            clipped(activity.description, 500));
}

void logActivity(RequestContext& ctx, const Activity& activity) {
    Sql sql(ctx.db);
    logActivity(sql, ctx.user ? std::optional<std::int64_t>(ctx.user->id) : std::nullopt, activity);
}

}  // namespace mervana::service
