/*
 * Answers the HTTP requests on accounts receivable and payable: listing and summing them,
 * creating, editing, settling, reversing, cancelling, deleting, splitting into instalments, and
 * generating recurring ones. A handler reads and checks its input and the user's access to the
 * unit, then works through Sql on the request's connection. Changes follow one order: open the
 * write transaction, read the current row, check it, write, log the activity, commit. A refusal is
 * an ApiError thrown before the commit. Amounts are integer cents inside and become reais in the
 * answers.
 */
#include "service/src/finance/account_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/search_fold.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/finance/accounts.hpp"
#include "service/src/finance/calendar_days.hpp"
#include "service/src/finance/instalments.hpp"
#include "service/src/finance/recurrences.hpp"
#include "service/src/finance/settlements.hpp"
#include "service/src/sales/sales_takings.hpp"
#include "service/src/settings/shop_time.hpp"

#include <algorithm>
#include <cctype>

namespace mervana::service {
namespace {

using nlohmann::json;

// The module name under which every activity line written here is logged.
constexpr char kModule[] = "Financeiro";
// Used both for an account that does not exist and for one out of the user's reach, so the two
// answers look the same.
constexpr char kNotFound[] = "Conta não encontrada.";

// Open accounts first, soonest due first (those without a due date after
// the dated ones), then the settled and cancelled ones, latest due first.
// The expression is written for an alias, so the chosen ids and their rows
// sort alike.
std::string listOrder(const std::string& a) {
    // In SQLite this comparison is 1 or 0, so sorting it descending puts the open accounts first.
    const std::string open = a + ".status IN ('ABERTO', 'PARCIAL')";
    // Each CASE is NULL for the group it does not concern, so it leaves that group's order alone.
    // Open accounts due 2026-01-10, 2026-02-01 and '' come in that order, then paid ones due
    // 2026-01-20 and 2025-12-01. The id settles ties, so a limit cuts at the same place each time.
    return " ORDER BY " + open + " DESC, CASE WHEN " + open + " THEN " + a + ".vencimento = '' END, CASE WHEN " + open +
           " THEN " + a + ".vencimento END ASC, CASE WHEN " + open + " THEN NULL ELSE " + a + ".vencimento END DESC, " +
           a + ".id";
}

// At most `limit` accounts of the filter, in the list's order. The ids are
// chosen first from the unit's index alone; only the rows answered are
// joined with their names and settlements.
std::string listAccounts(Sql& sql, const std::string& where, std::vector<SqlValue> values, std::int64_t limit) {
    // LIMIT holds the last placeholder of the condition, so its value goes after those of the
    // filter.
    values.push_back(limit);
    // The inner order decides which ids survive the limit. A set used with IN carries no order, so
    // the outer query must sort again, under its own alias.
    return accountRecordsText(sql,
                          " AND c.id IN (SELECT k.id FROM contas_financeiras k WHERE 1 = 1" + where + listOrder("k") +
                              " LIMIT ?)",
                          values, listOrder("c"));
}

std::string queryKind(const RequestContext& ctx) {
    const std::string text = ctx.queryText("tipo");
    // Empty stands for both kinds; callers test for it and then add no condition.
    if (text.empty() || text == "TODOS") return {};
    const auto kind = accountKind(text);
    if (!kind) throw ApiError(400, "O parâmetro tipo deve ser RECEITA, DESPESA ou TODOS.");
    return *kind;
}

// A due date typed as people write it ("05/03/2026", "05/03", "03/2026")
// searched as stored ("2026-03-05", "-03-05", "2026-03").
std::string dueDateSearch(const std::string& text) {
    // The index tests rely on the size being compared first in each condition below, as && stops
    // before reading past a shorter text. isdigit needs an unsigned char, because a negative char
    // is outside its domain.
    const auto digitsAt = [&](std::initializer_list<std::size_t> at) {
        return std::all_of(at.begin(), at.end(), [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(text[i])); });
    };
    // Only the shape is checked, not the calendar: 99/99/2026 becomes 2026-99-99 and simply finds
    // nothing.
    if (text.size() == 10 && text[2] == '/' && text[5] == '/' && digitsAt({0, 1, 3, 4, 6, 7, 8, 9}))
        return text.substr(6, 4) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
    // The leading hyphen ties the match to month and day, so 05/03 finds the fifth of March of any
    // year.
    if (text.size() == 5 && text[2] == '/' && digitsAt({0, 1, 3, 4})) return "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
    if (text.size() == 7 && text[2] == '/' && digitsAt({0, 1, 3, 4, 5, 6})) return text.substr(3, 4) + "-" + text.substr(0, 2);
    // Everything else is searched as typed, which keeps the stored form, or a part of it such as
    // 2026-03, usable.
    return text;
}

// The conditions every list and sum of accounts starts from: the unit of
// the query (checked for access) and its kind, on the accounts aliased `a`.
struct AccountFilter {
    // Starts with " AND ", so it can follow a condition such as "WHERE 1 = 1". Its placeholders
    // and `values` must grow together and in the same order.
    std::string where;
    std::vector<SqlValue> values;
};

AccountFilter unitAndKind(RequestContext& ctx, const std::string& a) {
    // The unit always comes first, so no list or sum built on this filter reaches across units.
    AccountFilter filter{" AND " + a + ".unidade_id = ?", {ctx.unitFromQuery()}};
    if (const auto kind = queryKind(ctx); !kind.empty()) {
        filter.where += " AND " + a + ".tipo = ?";
        filter.values.emplace_back(kind);
    }
    return filter;
}

// The list's filters (unit, kind, status, search) on the accounts aliased k.
AccountFilter listFilter(RequestContext& ctx) {
    auto filter = unitAndKind(ctx, "k");
    auto& [where, values] = filter;
    const std::string status = ctx.queryText("status");
    if (status == "ABERTO" || status == "PARCIAL" || status == "PAGO" || status == "CANCELADO") {
        where += " AND k.status = ?";
        values.emplace_back(status);
    } else if (!status.empty() && status != "TODOS") {
        throw ApiError(400, "O parâmetro status deve ser TODOS, ABERTO, PARCIAL, PAGO ou CANCELADO.");
    }
    if (const std::string search = ctx.queryText("busca"); !search.empty()) {
        // Folded before the LIKE characters are escaped, matching the mv_fold applied to the
        // columns: "João" is searched as %joao%.
        const std::string pattern = likeContaining(foldForSearch(search));
        where += " AND (mv_fold(k.descricao) LIKE ? ESCAPE '\\' OR mv_fold(k.numero_documento) LIKE ? ESCAPE '\\' "
                 "OR k.vencimento LIKE ? ESCAPE '\\' "
                 "OR k.cliente_id IN (SELECT id FROM contatos WHERE tipo = 'CLIENTE' AND mv_fold(nome) LIKE ? ESCAPE '\\') "
                 "OR k.fornecedor_id IN (SELECT id FROM contatos WHERE tipo = 'FORNECEDOR' AND mv_fold(nome) LIKE ? "
                 "ESCAPE '\\'))";
        // Five values for the five placeholders above, in their order; the third is for the due
        // date, which is compared unfolded. Typing 05/03 looks for %-03-05% among due dates and
        // for %05/03% in the other columns.
        values.insert(values.end(), {pattern, pattern, likeContaining(dueDateSearch(search)), pattern, pattern});
    }
    return filter;
}

json list(RequestContext& ctx) {
    const auto [where, values] = listFilter(ctx);
    // A missing limit means 1000; 0 or a negative number becomes 1, and 9000 becomes 5000.
    const auto limit = std::clamp<std::int64_t>(ctx.queryInt("limite").value_or(1000), 1, 5000);
    Sql sql(ctx.db);
    // The list is handed over as ready JSON text instead of a json object; the null returned below
    // is only a placeholder for it.
    ctx.rawJson = listAccounts(sql, where, values, limit);
    return nullptr;
}

// How many accounts the list's filters hold, and how many of them are
// overdue: a list is cut at its limit, and the screens say how many rows
// they leave out, while their totals are always sums over every account.
json count(RequestContext& ctx) {
    auto [where, values] = listFilter(ctx);
    Sql sql(ctx.db);
    // The placeholder for today is in the SELECT part, ahead of the filter's conditions, so its
    // value must go to the front. Appending it would pass the unit as the date.
    values.insert(values.begin(), todayText(sql));
    // SUM over no rows is NULL, which COALESCE turns into 0.
    const auto row = sql.rows("SELECT COUNT(*) AS quantidade, COALESCE(SUM(CASE WHEN " + overdueCondition("k") +
                                  " THEN 1 ELSE 0 END), 0) AS vencidas FROM contas_financeiras k WHERE 1 = 1" + where,
                              values);
    // An aggregate without GROUP BY always answers one row, so at(0) holds even when no account
    // matches.
    return {{"quantidade", row.at(0).integer("quantidade")}, {"vencidas", row.at(0).integer("vencidas")}};
}

// The dashboard's list: both kinds of the unit, in the list's order.
json dashboardList(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    // The default here is 500, half that of the full list, with the same bounds of 1 and 5000.
    const auto limit = std::clamp<std::int64_t>(ctx.queryInt("limite").value_or(500), 1, 5000);
    Sql sql(ctx.db);
    // Of the query parameters only the unit and the limit are read; kind, status and search have
    // no effect on this list.
    ctx.rawJson = listAccounts(sql, " AND k.unidade_id = ?", {unit}, limit);
    return nullptr;
}

// The accounts' sums, and beside them what the unit's sales took at once
// (recebido_vendas, 0 for payables): the overview's "Receitas pagas" is both,
// the same money the realised cash flow lists.
json summary(RequestContext& ctx) {
    // The alias is c here, not the k of the lists, because the condition is placed in the text
    // summariseAccounts builds.
    const auto filter = unitAndKind(ctx, "c");
    Sql sql(ctx.db);
    json answer = summariseAccounts(sql, filter.where, filter.values, todayText(sql)).json();
    const bool income = queryKind(ctx) != "DESPESA";
    answer["recebido_vendas"] = reaisFromCents(income ? salesTakingsTotal(sql, ctx.unitFromQuery()) : 0);
    return answer;
}

// The account's row for a change, read in the write transaction; an account
// of a unit the user may not see is not found, so ids tell nothing.
Row accountForChange(RequestContext& ctx, Sql& sql, std::int64_t id) {
    // Call this after the write transaction is open. Read earlier, the status and the settled
    // amount could be changed by another request before they are checked and written over.
    auto row = accountToChange(sql, id);
    // The missing row is tested first, since the unit can only be read from a row that exists.
    if (!row || !ctx.signedIn().reaches(row->integer("unidade_id"))) throw ApiError(404, kNotFound);
    return *row;
}

// Anything other than RECEITA is worded as payable, so the kind must already be one of the two.
std::string kindWord(const std::string& kind) { return kind == "RECEITA" ? "Conta a receber" : "Conta a pagar"; }

std::string requiredKind(const json& body) {
    const auto kind = accountKind(requiredText(body, "tipo", "o tipo da conta"));
    // A bad kind in a body answers 422, while the same mistake in the query string answers 400.
    if (!kind) throw ApiError(422, "Tipo de conta inválido: use RECEITA ou DESPESA.");
    return *kind;
}

// What every new account reads first: its unit (checked for access), kind,
// fields and who makes it.
NewAccount newAccountFrom(RequestContext& ctx, const json& body) {
    NewAccount account;
    account.unit = requiredInt(body, "unidade_id", "a unidade");
    // Checked before the remaining fields are read, so a user without access gets that refusal and
    // not a message about the other fields.
    ctx.requireUnit(account.unit);
    account.kind = requiredKind(body);
    account.fields = readAccountFields(body);
    account.usuarioId = ctx.signedIn().id;
    return account;
}

json create(RequestContext& ctx) {
    const auto& body = ctx.body();
    // The body is read and checked before the write transaction opens, so the write lock is not
    // held for a request that fails on its own fields.
    NewAccount account = newAccountFrom(ctx, body);
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    // Done inside the transaction, so what it finds in the database still holds when the account
    // is inserted.
    checkCounterparty(sql, account.kind, account.fields);
    const auto id = insertAccount(sql, account);
    // Logged before the commit: if logging throws, the commit is not reached and the new account
    // is not kept.
    logActivity(ctx, {kModule, "Conta lançada", std::to_string(id),
                      kindWord(account.kind) + " #" + std::to_string(id) + " lançada: " + account.fields.descricao +
                          ", " + reaisText(account.fields.valor),
                      account.unit});
    tx.commit();
    ctx.status = 201;
    // Read back so the client gets the record in the same form as from the detail request. The id
    // was just inserted, so the result is used without a test.
    return *accountRecord(sql, id);
}

json edit(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    const auto& body = ctx.body();
    // The edit replaces all the editable fields, not just those sent, so the client is expected to
    // send the whole account.
    AccountFields fields = readAccountFields(body);
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const Row current = accountForChange(ctx, sql, id);
    const std::string status = current.text("status");
    // Only open and partly settled accounts get past these two checks. A paid one can be opened
    // again by reversing a settlement.
    if (status == account_status::kPaid) throw ApiError(409, "Esta conta está quitada e não pode ser alterada.");
    if (status == account_status::kCancelled) throw ApiError(409, "Esta conta está cancelada e não pode ser alterada.");
    // Clients may send the unit back with the rest of the record; only a different one is refused.
    if (const auto unit = optionalInt(body, "unidade_id"); unit && *unit != current.integer("unidade_id"))
        throw ApiError(422, "Uma conta não pode mudar de unidade.");
    const std::string kind = current.text("tipo");
    // An unknown word gives an empty optional, which differs from any kind, so it is refused here
    // as well.
    if (const std::string sent = optionalText(body, "tipo"); !sent.empty() && accountKind(sent) != kind)
        throw ApiError(422, "Uma conta não pode mudar de tipo (receita ou despesa).");
    // What was settled stays settled: the amount may not go below it, nor
    // reach it (closing an account is a settlement's job).
    const Cents settled = current.integer("valor_baixado");
    // With 5000 cents settled, a new amount of 5000 is refused and 5001 is accepted. With nothing
    // settled this check does not apply.
    if (settled > 0 && fields.valor <= settled)
        throw ApiError(409, "O valor deve ser maior que o já baixado (" + reaisText(settled) +
                                "). Para encerrar a conta, registre a baixa total.");
    // The contact the account already has is passed too, or nullopt when the column is NULL, so
    // the check can tell a kept counterparty from a new one.
    checkCounterparty(sql, kind, fields,
                      current.isNull("contato_id") ? std::nullopt : std::optional(current.integer("contato_id")));
    // Sixteen placeholders and sixteen values in matching order. A missing value is caught when
    // the statement is prepared, but two swapped ones are not. Status and settled amount are left
    // out on purpose: they belong to settlements.
    sql.run("UPDATE contas_financeiras SET descricao = ?, categoria = ?, valor = ?, emissao = ?, competencia = ?, "
            "vencimento = ?, numero_documento = ?, forma_pagamento = ?, tipo_cobranca = ?, taxa_juros_dia = ?, "
            "multa_percentual = ?, cliente_id = ?, fornecedor_id = ?, observacao = ?, atualizado_em = ? WHERE id = ?",
            fields.descricao, fields.categoria, fields.valor, fields.emissao, fields.competencia, fields.vencimento,
            fields.numeroDocumento, fields.formaPagamento, fields.tipoCobranca, fields.taxaJurosDia,
            fields.multaPercentual, fields.clienteId, fields.fornecedorId, fields.observacao, storedNow(), id);
    logActivity(ctx, {kModule, "Conta alterada", std::to_string(id),
                      kindWord(kind) + " #" + std::to_string(id) + " alterada: " + fields.descricao + ", " +
                          reaisText(fields.valor),
                      current.integer("unidade_id")});
    tx.commit();
    return *accountRecord(sql, id);
}

json detail(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    auto account = accountRecord(sql, id);
    // The record is read by id alone, so access is judged afterwards on its unit, and a refusal
    // reads like a missing account.
    if (!account || !ctx.signedIn().reaches((*account)["unidade_id"].get<std::int64_t>()))
        throw ApiError(404, kNotFound);
    // Read again as stored integers, because the balance and the interest are worked out in cents
    // and not from the record's JSON.
    const auto stored = sql.one("SELECT valor - valor_baixado AS saldo, taxa_juros_dia, multa_percentual, vencimento, "
                                "status FROM contas_financeiras WHERE id = ?",
                                id);
    const Cents open = stored->integer("saldo");
    const std::string status = stored->text("status");
    // Only what is still owed runs late: a cancelled account owes nothing.
    const bool owed = status == account_status::kOpen || status == account_status::kPartial;
    // The interest is worked out on the balance, not the original amount: 10000 cents with 2500
    // settled is charged on 7500. Other accounts get a default InterestDue.
    const InterestDue due = owed ? interestDue(open, stored->integer("taxa_juros_dia"),
                                               stored->integer("multa_percentual"), stored->text("vencimento"), today(sql))
                                 : InterestDue{};
    // Reversed settlements are listed too, told apart by estornada_em. The users are LEFT JOINed
    // so that a settlement without a matching user still appears, with an empty name. flags({})
    // clears the default "ativo" column.
    json settlements = sql.records(
        JsonShape().flags({}).money({"principal_baixado", "juros", "desconto", "valor_pago", "valor_original"}),
        "SELECT b.id, b.pago_em, b.principal AS principal_baixado, b.juros, b.desconto, b.valor_pago, "
        "c.valor AS valor_original, COALESCE(u.nome, '') AS usuario_nome, b.observacao, b.estornada_em, "
        "COALESCE(e.nome, '') AS estornada_por_nome, b.motivo_estorno "
        "FROM baixas_financeiras b JOIN contas_financeiras c ON c.id = b.conta_id "
        "LEFT JOIN usuarios u ON u.id = b.usuario_id LEFT JOIN usuarios e ON e.id = b.estornada_por "
        "WHERE b.conta_id = ? ORDER BY b.pago_em, b.id",
        id);
    return {{"conta", std::move(*account)},
            {"baixas", std::move(settlements)},
            {"saldo", reaisFromCents(open)},
            {"dias_atraso", due.diasAtraso},
            {"juros_calculado", reaisFromCents(due.juros)}};
}

// Interest and discount left out count as 0. The principal is deliberately not set here: the
// partial request fills it in, and the full one leaves it unset to mean the whole balance.
SettlementRequest settlementFields(const json& body) {
    SettlementRequest request;
    request.juros = optionalMoney(body, "juros", "o valor dos juros").value_or(0);
    request.desconto = optionalMoney(body, "desconto", "o desconto").value_or(0);
    request.observacao = optionalText(body, "observacao");
    if (characterCount(request.observacao) > 500)
        throw ApiError(422, "A observação da baixa deve ter no máximo 500 caracteres.");
    return request;
}

// The common path of partial and full settlement; `operation` is only the title of the activity
// line.
SettlementDone settle(RequestContext& ctx, std::int64_t id, const SettlementRequest& request, const char* operation) {
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const Row account = accountForChange(ctx, sql, id);
    // Works on the row read under the write lock, so of two settlements sent at once the second
    // sees the balance left by the first.
    const auto done = settleAccount(sql, account, request, ctx.signedIn().id, storedNow());
    // The figures come from `done`, not from the request, so the line states what was really
    // settled, also when no principal was given.
    logActivity(ctx, {kModule, operation, std::to_string(id),
                      kindWord(account.text("tipo")) + " #" + std::to_string(id) + ": baixa de " +
                          reaisText(done.principal) + " de principal, pago " + reaisText(done.valorPago) +
                          ", saldo " + reaisText(done.saldo),
                      account.integer("unidade_id")});
    tx.commit();
    return done;
}

json partialSettlement(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    const auto& body = ctx.body();
    SettlementRequest request = settlementFields(body);
    // A missing principal is not "all of it": that is the other request.
    const auto principal = optionalMoney(body, "principal", "o valor da baixa");
    // Without this refusal an unset principal would reach settleAccount and close the whole
    // account.
    if (!principal) throw ApiError(422, "Informe o valor da baixa.");
    request.principal = *principal;
    const auto done = settle(ctx, id, request, "Baixa parcial");
    ctx.status = 201;
    return {{"id", done.id}, {"valor_pago", reaisFromCents(done.valorPago)}, {"saldo", reaisFromCents(done.saldo)},
            {"status", done.status}};
}

// The whole open principal; the amount the client sends is not read, the
// service works it out.
json fullSettlement(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    // Interest, discount and note are still taken from the body; only the principal is left to the
    // service.
    const auto done = settle(ctx, id, settlementFields(ctx.body()), "Conta quitada");
    ctx.status = 201;
    return {{"id", done.id}, {"valor_pago", reaisFromCents(done.valorPago)}, {"saldo", reaisFromCents(done.saldo)},
            {"status", done.status}};
}

// The settlement stays, marked reversed; its principal is open again. A
// reason is optional (the screen sends none).
json reverse(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    const auto settlementId = ctx.idParam("baixa_id");
    // A request without a body is valid here, so the body is parsed only when there is one.
    const std::string motivo = ctx.request.body.empty() ? std::string() : optionalText(ctx.body(), "motivo");
    if (characterCount(motivo) > 500) throw ApiError(422, "O motivo do estorno deve ter no máximo 500 caracteres.");
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    // Looked up by both ids, so a settlement of another account is not found under this one.
    const auto settlement = settlementToReverse(sql, id, settlementId);
    if (!settlement) {
        // Whether the account is there is told only to who may see it.
        accountForChange(ctx, sql, id);
        throw ApiError(404, "Baixa não encontrada nesta conta.");
    }
    // The settlement was found without regard to access, so its unit is checked before anything is
    // written.
    if (!ctx.signedIn().reaches(settlement->integer("unidade_id"))) throw ApiError(404, kNotFound);
    // Taken once, so the time stored and the time answered are the same.
    const std::string now = storedNow();
    const auto done = reverseSettlement(sql, *settlement, ctx.signedIn().id, motivo, now);
    // The payment time is stored in UTC, so the day is worked out by the shop's calendar; late in
    // the evening the two can differ. The reason is added only when one was given.
    logActivity(ctx, {kModule, "Baixa estornada", std::to_string(id),
                      kindWord(settlement->text("tipo")) + " #" + std::to_string(id) + ": baixa #" +
                          std::to_string(done.id) + " de " + ShopCalendar(sql).shownDay(settlement->text("pago_em")) + " estornada (" +
                          reaisText(done.principal) + " de principal, pago " + reaisText(done.valorPago) +
                          "), saldo " + reaisText(done.saldo) + (motivo.empty() ? "" : ". Motivo: " + motivo),
                      settlement->integer("unidade_id")});
    tx.commit();
    return {{"id", done.id},
            {"conta_id", id},
            {"estornada_em", now},
            {"saldo", reaisFromCents(done.saldo)},
            {"status", done.status}};
}

json cancel(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const Row account = accountForChange(ctx, sql, id);
    const std::string status = account.text("status");
    // Cancelling twice is refused rather than repeated, which keeps the first cancellation time.
    if (status == account_status::kCancelled) throw ApiError(409, "Esta conta já está cancelada.");
    // Both parts are needed to allow it: status ABERTO and nothing settled. Settlement rows are
    // not looked for, so an account whose settlements were all reversed can be cancelled once it
    // is ABERTO again.
    if (status != account_status::kOpen || account.integer("valor_baixado") > 0)
        throw ApiError(409, "Esta conta tem baixas registradas e não pode ser cancelada.");
    const std::string now = storedNow();
    // The row stays and only changes status, unlike in remove, which deletes it.
    sql.run("UPDATE contas_financeiras SET status = 'CANCELADO', cancelado_em = ?, atualizado_em = ? WHERE id = ?", now,
            now, id);
    logActivity(ctx, {kModule, "Conta cancelada", std::to_string(id),
                      kindWord(account.text("tipo")) + " #" + std::to_string(id) + " cancelada: " +
                          account.text("descricao") + ", " + reaisText(account.integer("valor")),
                      account.integer("unidade_id")});
    tx.commit();
    return {{"id", id}, {"status", account_status::kCancelled}};
}

json remove(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const Row account = accountForChange(ctx, sql, id);
    // Stricter than cancel: a reversed settlement brings the settled amount back to 0 but its row
    // remains, and that row alone blocks the deletion. The status is not considered, so a
    // cancelled account without settlements can be deleted.
    if (account.integer("valor_baixado") > 0 || sql.exists("SELECT 1 FROM baixas_financeiras WHERE conta_id = ?", id))
        throw ApiError(409, "Esta conta tem baixas registradas e não pode ser excluída.");
    sql.run("DELETE FROM contas_financeiras WHERE id = ?", id);
    // The description and amount come from the row read before the DELETE, as the log is then the
    // place that still tells what the account was.
    logActivity(ctx, {kModule, "Conta excluída", std::to_string(id),
                      kindWord(account.text("tipo")) + " #" + std::to_string(id) + " excluída: " +
                          account.text("descricao") + ", " + reaisText(account.integer("valor")),
                      account.integer("unidade_id")});
    tx.commit();
    return {{"id", id}, {"excluida", true}};
}

json split(RequestContext& ctx) {
    const auto& body = ctx.body();
    NewAccount account = newAccountFrom(ctx, body);
    const auto count = requiredInt(body, "parcelas", "o número de parcelas");
    // Bounded before it is cast to int below, and at least 1, so the loop has a first instalment
    // to name the group after.
    if (count < 1 || count > 120) throw ApiError(422, "O número de parcelas deve ser de 1 a 120.");
    // Left out, the instalments are 30 days apart.
    const auto period = optionalInt(body, "periodicidade_dias").value_or(30);
    if (period < 1 || period > 366) throw ApiError(422, "A periodicidade deve ser de 1 a 366 dias.");
    // The date is dereferenced when the split is worked out, so an empty one must be turned away
    // first.
    if (account.fields.vencimento.empty()) throw ApiError(422, "Informe o vencimento da primeira parcela.");
    // The amount is in cents, so this asks for at least one cent per instalment: 119 cents in 120
    // parts is refused, 120 cents is accepted.
    if (account.fields.valor < count)
        throw ApiError(422, "O valor " + reaisText(account.fields.valor) + " não cobre " + std::to_string(count) +
                                " parcelas de pelo menos R$ 0,01.");
    // Kept apart because the loop overwrites the amount in `account`, while the activity line
    // needs the full sum.
    const Cents total = account.fields.valor;
    const auto parts = splitInstalments(total, static_cast<int>(count), *parseDay(account.fields.vencimento),
                                        static_cast<int>(period));
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    checkCounterparty(sql, account.kind, account.fields);
    std::optional<std::int64_t> group;
    // One NewAccount is reused: amount, due date and instalment label change each time, and the
    // other fields are the same for all. They are inserted in one transaction, so a failure midway
    // commits none of them.
    for (const auto& part : parts) {
        account.fields.valor = part.valor;
        account.fields.vencimento = part.vencimento;
        account.parcela = part.parcela;
        const auto id = insertAccount(sql, account);
        // The instalments of a split share the id of the first.
        if (!group) group = id;
        // The group is the first row's own id, known only after its insert, so it is set by a
        // second statement. Rows 41, 42 and 43 all get 41.
        sql.run("UPDATE contas_financeiras SET grupo_parcelas = ? WHERE id = ?", *group, id);
    }
    // One line for the whole split, filed under the id of the first instalment.
    logActivity(ctx, {kModule, "Conta parcelada lançada", std::to_string(*group),
                      kindWord(account.kind) + " em " + std::to_string(count) + " parcelas (#" + std::to_string(*group) +
                          " em diante): " + account.fields.descricao + ", " + reaisText(total),
                      account.unit});
    tx.commit();
    ctx.status = 201;
    return {{"quantidade", count}, {"grupo_parcelas", *group}};
}

json recurrences(RequestContext& ctx) {
    // The unit comes from the query and is checked there, so the records are limited to one the
    // user may see.
    const auto unit = ctx.unitFromQuery();
    Sql sql(ctx.db);
    return recurrenceRecords(sql, unit);
}

json createRecurrence(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto unit = requiredInt(body, "unidade_id", "a unidade");
    // Access to the unit is settled before the recurrence's own fields are read from the body by
    // insertRecurrence.
    ctx.requireUnit(unit);
    const std::string kind = requiredKind(body);
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const auto id = insertRecurrence(sql, unit, kind, body);
    logActivity(ctx, {kModule, "Recorrência cadastrada", std::to_string(id),
                      "Recorrência #" + std::to_string(id) + " cadastrada: " + requiredText(body, "descricao", "a descrição"),
                      unit});
    tx.commit();
    ctx.status = 201;
    // Uses the same query as the list, narrowed to the new id, so both answers have the same form.
    return recurrenceRecords(sql, unit, id).at(0);
}

json generate(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    // A missing parameter is empty text and fails like a malformed one, with a 400.
    const auto limit = parseDay(ctx.queryText("data_limite"));
    if (!limit) throw ApiError(400, "O parâmetro data_limite deve ser uma data no formato AAAA-MM-DD.");
    Sql sql(ctx.db);
    // The day exactly at the horizon is still allowed. The bound keeps a far date from creating
    // entries without end.
    if (*limit > today(sql) + std::chrono::days(kRecurrenceHorizonDays))
        throw ApiError(422, "A data limite deve ser de no máximo dois anos a partir de hoje.");
    WriteTransaction tx(ctx.db);
    const int created = generateRecurringEntries(sql, unit, *limit, ctx.signedIn().id);
    // A request that made nothing changed nothing, and leaves no line.
    if (created > 0)
        logActivity(ctx, {kModule, "Recorrências geradas", "",
                          std::to_string(created) + " lançamento(s) recorrente(s) gerado(s) até " + dayText(*limit),
                          unit});
    // Committed even when nothing was created, so the transaction ends the same way in both cases.
    tx.commit();
    return {{"quantidade", created}};
}

}  // namespace

// Ties each path to its handler and to the permission it needs: financeiro_ver reads,
// financeiro_cadastrar creates, financeiro_editar changes and financeiro_excluir deletes. These
// permissions do not cover the unit, so each handler has to check that itself.
void addAccountRoutes(Router& router) {
    router.add("GET", "/financeiro-v28/contas", Access::needs({"financeiro_ver"}), list);
    router.add("POST", "/financeiro-v28/contas", Access::needs({"financeiro_cadastrar"}), create);
    // The word quantidade could also fill the {id} of the next GET path, so the fixed path is
    // registered ahead of it.
    router.add("GET", "/financeiro-v28/contas/quantidade", Access::needs({"financeiro_ver"}), count);
    router.add("GET", "/financeiro-v28/contas/{id}", Access::needs({"financeiro_ver"}), detail);
    router.add("PUT", "/financeiro-v28/contas/{id}", Access::needs({"financeiro_editar"}), edit);
    router.add("DELETE", "/financeiro-v28/contas/{id}", Access::needs({"financeiro_excluir"}), remove);
    router.add("POST", "/financeiro-v28/contas/{id}/cancelar", Access::needs({"financeiro_editar"}), cancel);
    // Settling, reversing and cancelling change an existing account, so they ask for the edit
    // permission and not for one of their own.
    router.add("POST", "/financeiro-v28/contas/{id}/baixa-parcial", Access::needs({"financeiro_editar"}), partialSettlement);
    router.add("POST", "/financeiro-v28/contas/{id}/quitar", Access::needs({"financeiro_editar"}), fullSettlement);
    router.add("POST", "/financeiro-v28/contas/{id}/baixas/{baixa_id}/estornar", Access::needs({"financeiro_editar"}),
               reverse);
    router.add("POST", "/financeiro-v28/parcelado", Access::needs({"financeiro_cadastrar"}), split);
    router.add("GET", "/financeiro-v28/resumo", Access::needs({"financeiro_ver"}), summary);
    router.add("GET", "/financeiro-v28/recorrencias", Access::needs({"financeiro_ver"}), recurrences);
    router.add("POST", "/financeiro-v28/recorrencias", Access::needs({"financeiro_cadastrar"}), createRecurrence);
    // Generating adds new accounts, so it needs the permission to create, like entering them by
    // hand.
    router.add("POST", "/financeiro-v28/recorrencias/gerar", Access::needs({"financeiro_cadastrar"}), generate);
    router.add("GET", "/financeiro", Access::needs({"financeiro_ver"}), dashboardList);
}

}  // namespace mervana::service
