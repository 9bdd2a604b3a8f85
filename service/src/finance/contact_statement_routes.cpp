#include "service/src/finance/contact_statement_routes.hpp"

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/finance/accounts.hpp"
#include "service/src/finance/calendar_days.hpp"

namespace mervana::service {
namespace {

using nlohmann::json;

// The two lists a statement is asked of: a client's receivables, a
// supplier's payables.
struct StatementKind {
    const char* contactType;   // contatos.tipo
    const char* accountType;   // contas_financeiras.tipo
    const char* contactColumn; // the account's link to the contact
    const char* notFound;
};

constexpr StatementKind kClient{"CLIENTE", "RECEITA", "cliente_id", "Cliente não encontrado."};
constexpr StatementKind kSupplier{"FORNECEDOR", "DESPESA", "fornecedor_id", "Fornecedor não encontrado."};

// A day of the period as the date inputs send it; empty is open-ended.
std::optional<std::string> queryDay(const RequestContext& ctx, const std::string& name) {
    const std::string value = ctx.queryText(name);
    if (value.empty()) return std::nullopt;
    if (!parseDay(value)) throw ApiError(400, "O parâmetro " + name + " deve ser uma data no formato AAAA-MM-DD.");
    return value;
}

json statement(RequestContext& ctx, const StatementKind& kind) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    // An id of the other list is as unknown here as one of no contact.
    if (!sql.exists("SELECT 1 FROM contatos WHERE id = ? AND tipo = ?", id, kind.contactType))
        throw ApiError(404, kind.notFound);
    const auto from = queryDay(ctx, "data_ini");
    const auto to = queryDay(ctx, "data_fim");

    std::string where = std::string(" AND c.") + kind.contactColumn + " = ? AND c.tipo = ?";
    std::vector<SqlValue> values{sqlValue(id), sqlValue(kind.accountType)};
    // Only the accounts of the units the user may see: a contact is the
    // company's, its accounts are each a unit's.
    const User& user = ctx.signedIn();
    if (!user.isAdmin() && !user.todasUnidades) {
        where += " AND c.unidade_id = ?";
        values.push_back(sqlValue(user.unidadeId));
    }
    // Due dates may carry a time; the day is their first ten characters.
    if (from) {
        where += " AND c.vencimento >= ?";
        values.push_back(sqlValue(*from));
    }
    if (to) {
        where += " AND substr(c.vencimento, 1, 10) <= ?";
        values.push_back(sqlValue(*to));
    }

    json lines = json::array();
    const JsonShape shape = JsonShape().flags({}).money({"valor", "saldo", "valor_pago"});
    sql.visitRows(
        "SELECT c.id, c.unidade_id, c.tipo, c.status, c.descricao, c.categoria, c.valor, c.emissao, c.competencia, "
        "c.vencimento, c.numero_documento, c.forma_pagamento, c.tipo_cobranca, "
        "c.taxa_juros_dia / 1000.0 AS taxa_juros_dia, c.multa_percentual / 100.0 AS multa_percentual, "
        "c.cliente_id, c.fornecedor_id, c.observacao, "
        "COALESCE(CASE c.tipo WHEN 'RECEITA' THEN cli.nome ELSE forn.nome END, '') AS contraparte, "
        "COALESCE(cli.nome, '') AS cliente_nome, COALESCE(forn.nome, '') AS fornecedor_nome, c.parcela, "
        "c.valor - c.valor_baixado AS saldo, "
        "(SELECT COALESCE(SUM(b.valor_pago), 0) FROM baixas_vigentes b WHERE b.conta_id = c.id) AS valor_pago, "
        "c.data_pagamento, c.criado_em, u.nome AS unidade "
        "FROM contas_financeiras c JOIN unidades u ON u.id = c.unidade_id "
        "LEFT JOIN contatos cli ON cli.id = c.cliente_id LEFT JOIN contatos forn ON forn.id = c.fornecedor_id "
        "WHERE 1 = 1" +
            where + " ORDER BY c.vencimento DESC, c.id DESC",
        values, [&](const Row& row) { lines.push_back(row.json(shape)); });
    // The lines' sums are the accounts summary's, so open, overdue and paid
    // read here as on the accounts screens.
    return {{"linhas", std::move(lines)}, {"resumo", summariseAccounts(sql, where, values, todayText(sql)).json()}};
}

}  // namespace

void addContactStatementRoutes(Router& router) {
    router.add("GET", "/clientes-v28/{id}/extrato", Access::needs({"clientes_ver"}),
               [](RequestContext& ctx) { return statement(ctx, kClient); });
    router.add("GET", "/fornecedores-v28/{id}/extrato", Access::needs({"fornecedores_ver"}),
               [](RequestContext& ctx) { return statement(ctx, kSupplier); });
}

}  // namespace mervana::service
