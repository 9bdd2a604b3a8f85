/*
 * Stores monthly templates, lists them and turns them into accounts. insertRecurrence checks the
 * body and writes the months as text, which generateRecurringEntries parses back to walk month by
 * month. No progress is kept on the template: the generator resumes after the highest
 * recorrencia_mes among the template's accounts, the same value recurrenceRecords shows as
 * ultimo_mes_gerado. Each generated account must therefore carry its template's id and month.
 */
#include "service/src/finance/recurrences.hpp"

#include "service/src/core/api_error.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/finance/accounts.hpp"

namespace mervana::service {
namespace {

using nlohmann::json;

// An optional month left empty comes back as a default year_month, which is no real month, so the
// caller has to find out separately whether one was given, as insertRecurrence does with `ends`.
std::chrono::year_month month(const json& body, const char* key, const char* label, bool required) {
    const std::string text = optionalText(body, key);
    if (text.empty() && !required) return {};
    const auto parsed = parseMonth(text);
    if (!parsed || parsed->year() < std::chrono::year(2000))
        throw ApiError(422, std::string("Informe ") + label + " no formato AAAA-MM (a partir de 2000).");
    return *parsed;
}

}  // namespace

std::int64_t insertRecurrence(Sql& sql, std::int64_t unit, const std::string& kind, const json& body) {
    AccountFields fields = readAccountFields(body);
    checkCounterparty(sql, kind, fields);
    const auto day = optionalInt(body, "dia_vencimento");
    if (!day || *day < 1 || *day > 31) throw ApiError(422, "Informe o dia de vencimento, de 1 a 31.");
    const auto first = month(body, "inicio", "o mês inicial", true);
    const bool ends = !optionalText(body, "fim").empty();
    const auto last = month(body, "fim", "o mês final", false);
    // Without `ends` the default value would compare as earlier than every accepted start and
    // refuse each open-ended template. Equal months pass: 2026-03 to 2026-03 is a template of one
    // month.
    if (ends && last < first) throw ApiError(422, "O mês final não pode ser anterior ao mês inicial.");
    const bool active = optionalBool(body, "ativo").value_or(true);
    return sql.insert(
        "INSERT INTO recorrencias_financeiras (unidade_id, tipo, descricao, categoria, valor, cliente_id, fornecedor_id, "
        "forma_pagamento, tipo_cobranca, dia_vencimento, inicio, fim, ativo, criado_em) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        unit, kind, fields.descricao, fields.categoria, fields.valor, fields.clienteId, fields.fornecedorId,
        fields.formaPagamento, fields.tipoCobranca, *day, monthText(first), ends ? monthText(last) : std::string(),
        active, storedNow());
}

// The id narrows the unit's list and never replaces the unit filter, so an id belonging to another
// unit finds nothing. ultimo_mes_gerado is null while the template has no accounts, since MAX over
// no rows is NULL.
json recurrenceRecords(Sql& sql, std::int64_t unit, std::optional<std::int64_t> id) {
    std::vector<SqlValue> values{unit};
    std::string where;
    if (id) {
        where = " AND r.id = ?";
        values.emplace_back(*id);
    }
    return sql.records(JsonShape().money({"valor"}),
                       "SELECT r.id, r.unidade_id, r.tipo, r.descricao, r.categoria, r.valor, r.cliente_id, "
                       "r.fornecedor_id, r.forma_pagamento, r.tipo_cobranca, r.dia_vencimento, r.inicio, r.fim, r.ativo, "
                       "r.criado_em, (SELECT MAX(c.recorrencia_mes) FROM contas_financeiras c "
                       " WHERE c.recorrencia_id = r.id) AS ultimo_mes_gerado "
                       "FROM recorrencias_financeiras r WHERE r.unidade_id = ?" + where + " ORDER BY r.id",
                       values);
}

int generateRecurringEntries(Sql& sql, std::int64_t unit, Day limit, std::optional<std::int64_t> user) {
    using std::chrono::months;
    int created = 0;
    const std::string issued = todayText(sql);
    const auto templates = sql.all(
        "SELECT r.id, r.tipo, r.descricao, r.categoria, r.valor, r.cliente_id, r.fornecedor_id, r.forma_pagamento, "
        "r.tipo_cobranca, r.dia_vencimento, r.inicio, r.fim, "
        "(SELECT MAX(c.recorrencia_mes) FROM contas_financeiras c WHERE c.recorrencia_id = r.id) AS ultimo "
        "FROM recorrencias_financeiras r WHERE r.unidade_id = ? AND r.ativo = 1 ORDER BY r.id",
        unit);
    for (const auto& t : templates) {
        auto from = parseMonth(t.text("inicio"));
        if (!from) continue;
        // MAX works on the text because YYYY-MM sorts by date. With inicio 2026-01 and 2026-03
        // last generated, the walk starts at 2026-04; an inicio later than that stays as it is.
        // Months before the last generated one are not visited again, so a gap there is not
        // filled.
        if (const auto last = parseMonth(t.text("ultimo")); last && *last + months(1) > *from) from = *last + months(1);
        const auto until = parseMonth(t.text("fim"));
        for (auto m = *from; !until || m <= *until; m += months(1)) {
            // Worked out afresh from dia_vencimento each month, so a short month does not shift
            // the later ones: day 31 gives 28 February 2026, then 31 March.
            const Day due = clampedDay(m, static_cast<int>(t.integer("dia_vencimento")));
            // Due dates only grow with the month, so the first one past the limit ends this
            // template. For day 31 and a limit of 2026-04-30, April is still created and May stops
            // the loop. An open-ended template has no other end.
            if (due > limit) break;
            // The unique index refuses a month twice; looking first keeps one
            // made some other way from failing the whole request.
            if (sql.exists("SELECT 1 FROM contas_financeiras WHERE recorrencia_id = ? AND recorrencia_mes = ?",
                           t.integer("id"), monthText(m)))
                continue;
            NewAccount a;
            a.unit = unit;
            a.kind = t.text("tipo");
            a.fields.descricao = t.text("descricao");
            a.fields.categoria = t.text("categoria");
            a.fields.valor = t.integer("valor");
            a.fields.emissao = issued;
            // The first day of the entry's own month, whatever its due day; emissao, by contrast,
            // is the day of generation for every month created in this run.
            a.fields.competencia = monthText(m) + "-01";
            a.fields.vencimento = dayText(due);
            a.fields.formaPagamento = t.text("forma_pagamento");
            a.fields.tipoCobranca = t.text("tipo_cobranca");
            a.fields.clienteId = t.optionalInteger("cliente_id");
            a.fields.fornecedorId = t.optionalInteger("fornecedor_id");
            // This pair is what the lookup above and the next run's MAX read; without it the same
            // month would be created again.
            a.recorrenciaId = t.integer("id");
            a.recorrenciaMes = monthText(m);
            a.usuarioId = user;
            insertAccount(sql, a);
            ++created;
        }
    }
    return created;
}

}  // namespace mervana::service
