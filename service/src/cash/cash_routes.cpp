/*
 * Answers the cash register's requests: a till's summary, opening a shift, adding a movement,
 * closing, and a unit's history. The three handlers that write check the stored state and change
 * it inside one WriteTransaction, and an ApiError thrown on the way leaves before the commit.
 * Amounts stay in whole cents until the JSON is built. summary and openShift share summaryOf,
 * while addMovement and closeShift share shiftForChange and take the expected cash from
 * shiftFigures.
 */
#include "service/src/cash/cash_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/cash/shifts.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/sales/payment_forms.hpp"
#include "service/src/settings/settings.hpp"

#include <cctype>
#include <map>
#include <utility>

namespace mervana::service {
namespace {

using nlohmann::json;

struct Terminal {
    std::string name;
    bool active;
};

// The terminal must match both id and unit, so one that belongs to another unit looks the same to
// callers as one that does not exist.
std::optional<Terminal> terminalOfUnit(Sql& sql, std::int64_t terminal, std::int64_t unit) {
    const auto row = sql.one("SELECT nome, ativo FROM caixas_terminais WHERE id = ? AND unidade_id = ?", terminal, unit);
    if (!row) return std::nullopt;
    return Terminal{row->text("nome"), row->flag("ativo")};
}

// What the handlers need from a shift's row before changing it; opening is passed on to
// shiftFigures, which does not read it itself.
struct Shift {
    std::int64_t id;
    std::int64_t unit;
    bool open;
    Cents opening;
};

// The shift a change names, within the user's reach.
Shift shiftForChange(RequestContext& ctx, Sql& sql, std::int64_t id) {
    const auto row = sql.one("SELECT unidade_id, status, valor_abertura FROM caixa_turnos WHERE id = ?", id);
    if (!row) throw ApiError(404, "Caixa não encontrado.");
    Shift shift{id, row->integer("unidade_id"), row->text("status") == "ABERTO", row->integer("valor_abertura")};
    // The unit checked comes from the shift's own row, not from the request, so naming a shift of
    // another unit does not get past the user's reach.
    ctx.requireUnit(shift.unit);
    return shift;
}

// A till's summary, open or closed: caixa is the open shift's head, or null
// with zero figures when the till is closed.
json tillSummary(json caixa, const ShiftFigures& f, json movimentos) {
    // Read before the return statement, because caixa is moved into the answer there and could no
    // longer be asked whether it is null.
    const bool open = !caixa.is_null();
    json forms = json::object();
    for (const auto& form : paymentForms()) {
        // The answer lists each known payment form, with zero for one that has no entry.
        const auto it = f.byForm.find(form.code);
        forms[std::string(form.code)] = reaisFromCents(it == f.byForm.end() ? 0 : it->second);
    }
    // The total adds up what byForm holds, so sales stored under a form no longer in paymentForms
    // would count here without a line of their own.
    forms["TOTAL"] = reaisFromCents(f.sales());
    return {{"status", open ? "ABERTO" : "FECHADO"},
            {"caixa", std::move(caixa)},
            {"formas", std::move(forms)},
            {"suprimentos", reaisFromCents(f.supplies)},
            {"sangrias", reaisFromCents(f.withdrawals)},
            {"dinheiro_esperado", reaisFromCents(f.expectedCash())},
            {"movimentos", std::move(movimentos)}};
}

// The summary of the terminal's open shift, or the closed answer when there is none. It runs
// several statements, so callers hold a transaction around it to keep the head, the figures and
// the movements in step.
json summaryOf(Sql& sql, std::int64_t terminal) {
    const auto head = sql.one("SELECT t.id, t.caixa_terminal_id, ct.nome AS terminal_nome, t.aberto_em, t.valor_abertura, "
                              "u.nome AS usuario_nome FROM caixa_turnos t "
                              "JOIN caixas_terminais ct ON ct.id = t.caixa_terminal_id "
                              "LEFT JOIN usuarios u ON u.id = t.usuario_id "
                              "WHERE t.caixa_terminal_id = ? AND t.status = 'ABERTO'",
                              terminal);
    if (!head) {
        ShiftFigures none;
        // expectedCash looks up the cash forms without checking that they are there, so even empty
        // figures need an entry for each form.
        for (const auto& form : paymentForms()) none.byForm[std::string(form.code)] = 0;
        return tillSummary(nullptr, none, json::array());
    }
    const auto shift = head->integer("id");
    // The opening amount is already in the head just read, which saves shiftFigures another query.
    const auto figures = shiftFigures(sql, shift, head->integer("valor_abertura"));
    // Oldest first, as a cash statement reads.
    auto moves = sql.records(JsonShape().money({"valor"}),
                             "SELECT m.id, m.tipo, m.descricao, m.valor, m.criado_em, u.nome AS usuario_nome "
                             "FROM caixa_movimentos m LEFT JOIN usuarios u ON u.id = m.usuario_id "
                             "WHERE m.caixa_id = ? ORDER BY m.id",
                             shift);
    return tillSummary(head->json(JsonShape().money({"valor_abertura"})), figures, std::move(moves));
}

// Reads the unit and terminal from the query. A missing terminal is a 400, one outside the unit a
// 404, and a closed till is a normal answer with zero figures.
json summary(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    const auto terminal = ctx.queryInt("caixa_terminal_id");
    if (!terminal) throw ApiError(400, "Informe o caixa (caixa_terminal_id).");
    Sql sql(ctx.db);
    // A terminal taken out of use still shows, so a shift left open there can be closed.
    if (!terminalOfUnit(sql, *terminal, unit)) throw ApiError(404, "Caixa não encontrado nesta unidade.");
    // Its statements read one snapshot, so the figures agree with the movements
    // listed even while sales and withdrawals are being recorded.
    SQLite::Transaction snapshot(ctx.db, SQLite::TransactionBehavior::DEFERRED);
    json answer = summaryOf(sql, *terminal);
    // The point of sale warns of a closed till before a basket is rung up
    // only where the shop refuses sales at one.
    answer["exige_caixa_aberto"] = settingIsYes(sql, "exigir_caixa_aberto", unit);
    // Nothing was written; the commit just ends the snapshot.
    snapshot.commit();
    return answer;
}

// Opens a shift at an active terminal of the unit and answers with its summary. The unit in the
// body is checked against the user's reach before the database is asked about the terminal.
json openShift(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto unit = requiredInt(body, "unidade_id", "a unidade");
    ctx.requireUnit(unit);
    const auto terminal = requiredInt(body, "caixa_terminal_id", "o caixa");
    // Leaving out the opening amount means the drawer starts empty, at 0 cents.
    const Cents opening = optionalMoney(body, "valor_abertura", "o valor de abertura").value_or(0);

    Sql sql(ctx.db);
    // The check for an open shift and the insert share this transaction. Apart, two requests could
    // both find the till closed and both open it.
    WriteTransaction tx(ctx.db);
    const auto found = terminalOfUnit(sql, terminal, unit);
    if (!found) throw ApiError(422, "O caixa informado não pertence a esta unidade.");
    if (!found->active) throw ApiError(422, "O caixa " + found->name + " está desativado.");
    if (openShiftAt(sql, terminal)) throw ApiError(409, "O caixa " + found->name + " já está aberto.");

    // status is not given, so the new row relies on the table's default; summaryOf finds the shift
    // below only if that is ABERTO.
    const auto shift = sql.insert("INSERT INTO caixa_turnos (unidade_id, caixa_terminal_id, usuario_id, aberto_em, "
                                  "valor_abertura) VALUES (?, ?, ?, ?, ?)",
                                  unit, terminal, ctx.signedIn().id, storedNow(), opening);
    logActivity(ctx, {"Caixa", "Caixa aberto", std::to_string(shift),
                      found->name + " aberto com " + reaisText(opening), unit});
    // Read before the commit on the same connection, so it sees the new shift and no other
    // request's change can come between.
    auto answer = summaryOf(sql, terminal);
    tx.commit();
    ctx.status = 201;
    return answer;
}

// Records a supply or a withdrawal in an open shift. The form of the request is checked before the
// transaction starts, to hold it no longer than needed; what depends on the shift is checked
// inside it.
json addMovement(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto id = requiredInt(body, "caixa_id", "o caixa");
    const std::string kind = requiredText(body, "tipo", "o tipo do movimento");
    if (kind != "SUPRIMENTO" && kind != "SANGRIA")
        throw ApiError(422, "Tipo de movimento inválido: use SUPRIMENTO ou SANGRIA.");
    const std::string description = optionalText(body, "descricao");
    // The limit counts characters rather than bytes, so accented letters do not shorten what may
    // be written.
    if (characterCount(description) > 200) throw ApiError(422, "A descrição deve ter no máximo 200 caracteres.");
    const Cents amount = requiredMoney(body, "valor", "o valor");

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const auto shift = shiftForChange(ctx, sql, id);
    if (!shift.open) throw ApiError(409, "Este caixa está fechado.");
    // Amounts are stored positive for both kinds, and tipo alone gives the direction: shiftFigures
    // subtracts a SANGRIA. A negative amount would turn one kind into the other.
    if (amount <= 0) throw ApiError(422, "O valor deve ser maior que zero.");
    if (kind == "SANGRIA") {
        // A withdrawal may empty the drawer but not exceed it. With 100.00 at opening, 50.00 in
        // cash sales, 20.00 supplied and 30.00 already withdrawn, 14000 cents are expected: 140.00
        // passes and 140.01 is refused. Reading this inside the transaction keeps two withdrawals
        // from both spending the same cash.
        const Cents expected = shiftFigures(sql, id, shift.opening).expectedCash();
        if (amount > expected)
            throw ApiError(422, "Sangria de " + reaisText(amount) + " maior que o dinheiro esperado no caixa (" +
                                    reaisText(expected) + ").");
    }

    const auto movementId = sql.insert("INSERT INTO caixa_movimentos (caixa_id, tipo, descricao, valor, criado_em, "
                                       "usuario_id) VALUES (?, ?, ?, ?, ?, ?)",
                                       id, kind, description, amount, storedNow(), ctx.signedIn().id);
    logActivity(ctx, {"Caixa", kind == "SANGRIA" ? "Sangria" : "Suprimento", std::to_string(movementId),
                      reaisText(amount) + " no caixa #" + std::to_string(id) +
                          (description.empty() ? "" : ": " + description),
                      shift.unit});
    tx.commit();
    ctx.status = 201;
    return {{"id", movementId}, {"caixa_id", id}, {"tipo", kind}, {"descricao", description},
            {"valor", reaisFromCents(amount)}};
}

// Closes an open shift with the amount counted in the drawer. A difference from the expected
// amount does not prevent closing; it is reported in the answer and both amounts are stored.
json closeShift(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto id = requiredInt(body, "caixa_id", "o caixa");
    const Cents counted = requiredMoney(body, "valor_fechamento", "o valor contado");

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    // Found and checked inside the transaction, so of two requests to close the same shift the
    // second gets the 409 and cannot overwrite the first count.
    const auto shift = shiftForChange(ctx, sql, id);
    if (!shift.open) throw ApiError(409, "Este caixa já está fechado.");
    // The expected amount is kept as it stood at closing, beside what was counted.
    const Cents expected = shiftFigures(sql, id, shift.opening).expectedCash();
    sql.run("UPDATE caixa_turnos SET status = 'FECHADO', fechado_em = ?, fechado_por = ?, valor_fechamento = ?, "
            "valor_esperado = ? WHERE id = ?",
            storedNow(), ctx.signedIn().id, counted, expected, id);
    // The row was found by shiftForChange in this same transaction, so the result is used without
    // a check for none.
    auto answer = sql.one("SELECT id, caixa_terminal_id, status, aberto_em, fechado_em, valor_abertura, "
                          "valor_esperado, valor_fechamento FROM caixa_turnos WHERE id = ?",
                          id)
                      ->json(JsonShape().money({"valor_abertura", "valor_esperado", "valor_fechamento"}));
    // Negative when cash is missing: 198.50 counted against 200.00 expected is 19850 - 20000 =
    // -150 cents, shown as -1.50.
    answer["diferenca"] = reaisFromCents(counted - expected);
    logActivity(ctx, {"Caixa", "Caixa fechado", std::to_string(id),
                      "Contado " + reaisText(counted) + ", esperado " + reaisText(expected), shift.unit});
    tx.commit();
    return answer;
}

// Lists the unit's shifts, newest first, with their sales by payment form as extra columns. Two
// queries serve the whole list, and the results are joined in memory by shift id instead of
// running one query per shift.
json history(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    const auto limit = ctx.limitFromQuery(2000);
    Sql sql(ctx.db);
    auto shifts = sql.records(JsonShape().money({"valor_abertura", "valor_fechamento", "valor_esperado"}),
                              "SELECT t.id, t.caixa_terminal_id, ct.nome AS terminal_nome, t.aberto_em, t.fechado_em, "
                              "t.valor_abertura, t.valor_fechamento, t.valor_esperado, t.status, u.nome AS usuario "
                              "FROM caixa_turnos t JOIN caixas_terminais ct ON ct.id = t.caixa_terminal_id "
                              "LEFT JOIN usuarios u ON u.id = t.usuario_id "
                              "WHERE t.unidade_id = ? ORDER BY t.id DESC LIMIT ?",
                              unit, limit);
    // Besides saving the second query, this protects shifts.back() below, which needs at least one
    // element.
    if (shifts.empty()) return shifts;
    // The listed shifts' sales by form, in one pass over the sales of the
    // oldest shift listed onwards.
    std::map<std::int64_t, std::map<std::string, Cents, std::less<>>> sums;
    // The list runs by descending id, so its last shift has the lowest id and serves as the lower
    // bound. If shifts 9, 8 and 7 are listed, sales from 7 upwards are summed and older ones are
    // left unread.
    for (const auto& row : sql.all("SELECT v.caixa_id, v.forma_pagamento, SUM(v.total) AS soma FROM vendas v "
                                   "JOIN caixa_turnos t ON t.id = v.caixa_id "
                                   "WHERE t.unidade_id = ? AND v.caixa_id >= ? AND v.status <> 'CANCELADA' "
                                   "GROUP BY v.caixa_id, v.forma_pagamento",
                                   unit, shifts.back()["id"].get<std::int64_t>()))
        sums[row.integer("caixa_id")][row.text("forma_pagamento")] = row.integer("soma");
    for (auto& shift : shifts) {
        // A shift without sales has no entry yet; the lookup creates an empty one and its columns
        // all come out as zero.
        const auto& bySale = sums[shift["id"].get<std::int64_t>()];
        Cents total = 0;
        for (const auto& form : paymentForms()) {
            const auto it = bySale.find(form.code);
            const Cents amount = it == bySale.end() ? 0 : it->second;
            total += amount;
            // The history's columns are the forms' codes in lower case.
            std::string column(form.code);
            // tolower is undefined for negative values, which a plain char may hold, hence the
            // cast to unsigned char first.
            for (auto& c : column) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            shift[column] = reaisFromCents(amount);
        }
        // The sum of the columns just written, so the total agrees with the forms shown beside it.
        shift["total_vendas"] = reaisFromCents(total);
    }
    return shifts;
}

}  // namespace

void addCashRoutes(Router& router) {
    // The point of sale reads whether its terminal is open.
    router.add("GET", "/caixa/resumo", Access::needs({"caixa_ver", "pdv_vender"}), summary);
    // Both paths give the same answer from the same handler, so a change to summary reaches
    // callers of either.
    router.add("GET", "/caixa/status", Access::needs({"caixa_ver", "pdv_vender"}), summary);
    router.add("POST", "/caixa/abrir", Access::needs({"caixa_abrir"}), openShift);
    router.add("POST", "/caixa/movimento", Access::needs({"caixa_movimentar"}), addMovement);
    router.add("POST", "/caixa/fechar", Access::needs({"caixa_fechar"}), closeShift);
    router.add("GET", "/caixas/historico", Access::needs({"caixa_ver"}), history);
}

}  // namespace mervana::service
