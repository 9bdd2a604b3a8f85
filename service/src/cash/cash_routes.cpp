#include "service/src/cash/cash_routes.hpp"

#include "service/src/cash/shifts.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/core/rows.hpp"
#include "service/src/db/database.hpp"

#include <utility>

namespace mervana::service {
namespace {

using nlohmann::json;

struct Terminal {
    std::string name;
    bool active;
};

std::optional<Terminal> terminalOfUnit(SQLite::Database& db, std::int64_t terminal, std::int64_t unit) {
    SQLite::Statement q(db, "SELECT nome, ativo FROM caixas_terminais WHERE id = ? AND unidade_id = ?");
    q.bind(1, terminal);
    q.bind(2, unit);
    if (!q.executeStep()) return std::nullopt;
    return Terminal{q.getColumn(0).getString(), q.getColumn(1).getInt() != 0};
}

struct Shift {
    std::int64_t id;
    std::int64_t unit;
    bool open;
    double opening;
};

// The shift a change names, within the user's reach.
Shift shiftForChange(RequestContext& ctx, std::int64_t id) {
    SQLite::Statement q(ctx.db, "SELECT unidade_id, status, valor_abertura FROM caixa_turnos WHERE id = ?");
    q.bind(1, id);
    if (!q.executeStep()) throw ApiError(404, "Caixa não encontrado.");
    Shift shift{id, q.getColumn(0).getInt64(), q.getColumn(1).getString() == "ABERTO", q.getColumn(2).getDouble()};
    ctx.requireUnit(shift.unit);
    return shift;
}

// A till's summary, open or closed: caixa is the open shift's head, or null
// with zero figures when the till is closed.
json tillSummary(json caixa, const ShiftFigures& f, json movimentos) {
    const bool open = !caixa.is_null();
    return {{"status", open ? "ABERTO" : "FECHADO"},
            {"caixa", std::move(caixa)},
            {"formas", {{"DINHEIRO", f.cash}, {"PIX", f.pix}, {"CARTAO", f.card}, {"PRAZO", f.credit}, {"TOTAL", f.sales()}}},
            {"suprimentos", f.supplies},
            {"sangrias", f.withdrawals},
            {"dinheiro_esperado", f.expectedCash()},
            {"movimentos", std::move(movimentos)}};
}

json summaryOf(SQLite::Database& db, std::int64_t terminal) {
    SQLite::Statement head(db,
                           "SELECT t.id, t.caixa_terminal_id, ct.nome AS terminal_nome, t.aberto_em, t.valor_abertura, "
                           "u.nome AS usuario_nome FROM caixa_turnos t "
                           "JOIN caixas_terminais ct ON ct.id = t.caixa_terminal_id "
                           "LEFT JOIN usuarios u ON u.id = t.usuario_id "
                           "WHERE t.caixa_terminal_id = ? AND t.status = 'ABERTO'");
    head.bind(1, terminal);
    if (!head.executeStep()) return tillSummary(nullptr, ShiftFigures{}, json::array());
    json caixa = rowObject(head);
    const auto shift = head.getColumn(0).getInt64();
    const double opening = head.getColumn(4).getDouble();
    head.reset();

    const auto figures = shiftFigures(db, shift, opening);
    // Oldest first, as a cash statement reads.
    SQLite::Statement moves(db,
                            "SELECT m.id, m.tipo, m.descricao, m.valor, m.criado_em, u.nome AS usuario_nome "
                            "FROM caixa_movimentos m LEFT JOIN usuarios u ON u.id = m.usuario_id "
                            "WHERE m.caixa_id = ? ORDER BY m.id");
    moves.bind(1, shift);
    return tillSummary(std::move(caixa), figures, allRows(moves));
}

json summary(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    const auto terminal = ctx.queryInt("caixa_terminal_id");
    if (!terminal) throw ApiError(400, "Informe o caixa (caixa_terminal_id).");
    // A terminal taken out of use still shows, so a shift left open there can be closed.
    if (!terminalOfUnit(ctx.db, *terminal, unit)) throw ApiError(404, "Caixa não encontrado nesta unidade.");
    // Its statements read one snapshot, so the figures agree with the movements
    // listed even while sales and withdrawals are being recorded.
    SQLite::Transaction snapshot(ctx.db, SQLite::TransactionBehavior::DEFERRED);
    json answer = summaryOf(ctx.db, *terminal);
    snapshot.commit();
    return answer;
}

json openShift(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto unit = requiredInt(body, "unidade_id", "a unidade");
    ctx.requireUnit(unit);
    const auto terminal = requiredInt(body, "caixa_terminal_id", "o caixa");
    const double opening = optionalMoney(body, "valor_abertura", "o valor de abertura").value_or(0);

    SQLite::Database& db = ctx.db;
    WriteTransaction tx(db);
    const auto found = terminalOfUnit(db, terminal, unit);
    if (!found) throw ApiError(422, "O caixa informado não pertence a esta unidade.");
    if (!found->active) throw ApiError(422, "O caixa " + found->name + " está desativado.");
    if (openShiftAt(db, terminal)) throw ApiError(409, "O caixa " + found->name + " já está aberto.");

    SQLite::Statement insert(db,
                             "INSERT INTO caixa_turnos (unidade_id, caixa_terminal_id, usuario_id, aberto_em, valor_abertura) "
                             "VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, unit);
    insert.bind(2, terminal);
    insert.bind(3, ctx.signedIn().id);
    insert.bind(4, utcNow(db));
    insert.bind(5, opening);
    insert.exec();
    auto answer = summaryOf(db, terminal);
    tx.commit();
    ctx.status = 201;
    return answer;
}

json addMovement(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto id = requiredInt(body, "caixa_id", "o caixa");
    const std::string kind = requiredText(body, "tipo", "o tipo do movimento");
    if (kind != "SUPRIMENTO" && kind != "SANGRIA")
        throw ApiError(422, "Tipo de movimento inválido: use SUPRIMENTO ou SANGRIA.");
    const std::string description = optionalText(body, "descricao");
    if (characterCount(description) > 200) throw ApiError(422, "A descrição deve ter no máximo 200 caracteres.");
    const double amount = requiredMoney(body, "valor", "o valor");

    SQLite::Database& db = ctx.db;
    WriteTransaction tx(db);
    const auto shift = shiftForChange(ctx, id);
    if (!shift.open) throw ApiError(409, "Este caixa está fechado.");
    if (!(amount > 0)) throw ApiError(422, "O valor deve ser maior que zero.");
    if (kind == "SANGRIA") {
        const double expected = shiftFigures(db, id, shift.opening).expectedCash();
        if (amount > expected + 0.005)
            throw ApiError(422, "Sangria de " + reais(amount) + " maior que o dinheiro esperado no caixa (" +
                                    reais(expected) + ").");
    }

    SQLite::Statement insert(db,
                             "INSERT INTO caixa_movimentos (caixa_id, tipo, descricao, valor, criado_em, usuario_id) "
                             "VALUES (?, ?, ?, ?, ?, ?)");
    insert.bind(1, id);
    insert.bind(2, kind);
    insert.bind(3, description);
    insert.bind(4, amount);
    insert.bind(5, utcNow(db));
    insert.bind(6, ctx.signedIn().id);
    insert.exec();
    const auto movementId = db.getLastInsertRowid();
    tx.commit();
    ctx.status = 201;
    return {{"id", movementId}, {"caixa_id", id}, {"tipo", kind}, {"descricao", description}, {"valor", amount}};
}

json closeShift(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto id = requiredInt(body, "caixa_id", "o caixa");
    const double counted = requiredMoney(body, "valor_fechamento", "o valor contado");

    SQLite::Database& db = ctx.db;
    WriteTransaction tx(db);
    const auto shift = shiftForChange(ctx, id);
    if (!shift.open) throw ApiError(409, "Este caixa já está fechado.");
    // The expected amount is kept as it stood at closing, beside what was counted.
    const double expected = shiftFigures(db, id, shift.opening).expectedCash();
    SQLite::Statement update(db,
                             "UPDATE caixa_turnos SET status = 'FECHADO', fechado_em = ?, fechado_por = ?, "
                             "valor_fechamento = ?, valor_esperado = ? WHERE id = ?");
    update.bind(1, utcNow(db));
    update.bind(2, ctx.signedIn().id);
    update.bind(3, counted);
    update.bind(4, expected);
    update.bind(5, id);
    update.exec();

    SQLite::Statement q(db,
                        "SELECT id, caixa_terminal_id, status, aberto_em, fechado_em, valor_abertura, "
                        "valor_esperado, valor_fechamento FROM caixa_turnos WHERE id = ?");
    q.bind(1, id);
    q.executeStep();
    json answer = rowObject(q);
    q.reset();
    answer["diferenca"] = roundCents(counted - expected);
    tx.commit();
    return answer;
}

json history(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    const auto limit = ctx.limitFromQuery(2000);
    SQLite::Statement q(ctx.db,
                        "SELECT t.id, t.caixa_terminal_id, ct.nome AS terminal_nome, t.aberto_em, t.fechado_em, "
                        "t.valor_abertura, t.valor_fechamento, t.valor_esperado, "
                        "ROUND(COALESCE(SUM(v.total), 0), 2) AS total_vendas, "
                        "ROUND(COALESCE(SUM(CASE v.forma_pagamento WHEN 'DINHEIRO' THEN v.total END), 0), 2) AS dinheiro, "
                        "ROUND(COALESCE(SUM(CASE v.forma_pagamento WHEN 'PIX' THEN v.total END), 0), 2) AS pix, "
                        "ROUND(COALESCE(SUM(CASE v.forma_pagamento WHEN 'CARTAO' THEN v.total END), 0), 2) AS cartao, "
                        "ROUND(COALESCE(SUM(CASE v.forma_pagamento WHEN 'PRAZO' THEN v.total END), 0), 2) AS prazo, "
                        "t.status, u.nome AS usuario "
                        "FROM caixa_turnos t JOIN caixas_terminais ct ON ct.id = t.caixa_terminal_id "
                        "LEFT JOIN usuarios u ON u.id = t.usuario_id "
                        "LEFT JOIN vendas v ON v.caixa_id = t.id AND v.status <> 'CANCELADA' "
                        "WHERE t.unidade_id = ? GROUP BY t.id ORDER BY t.id DESC LIMIT ?");
    q.bind(1, unit);
    q.bind(2, limit);
    return allRows(q);
}

}  // namespace

void addCashRoutes(Router& router) {
    // The point of sale reads whether its terminal is open.
    router.add("GET", "/caixa/resumo", Access::needs({"caixa_ver", "pdv_vender"}), summary);
    router.add("GET", "/caixa/status", Access::needs({"caixa_ver", "pdv_vender"}), summary);
    router.add("POST", "/caixa/abrir", Access::needs({"caixa_abrir"}), openShift);
    router.add("POST", "/caixa/movimento", Access::needs({"caixa_movimentar"}), addMovement);
    router.add("POST", "/caixa/fechar", Access::needs({"caixa_fechar"}), closeShift);
    router.add("GET", "/caixas/historico", Access::needs({"caixa_ver"}), history);
}

}  // namespace mervana::service
