/*
 * Turns a sale on account into open accounts in contas_financeiras, and cancels them when the sale
 * is undone. A client's terms are first looked up as a plan; booking then splits the sale's total
 * by that plan, inserts one account per part and ties the parts together by a group id. Cancelling
 * finds the accounts by the origin VENDA and the sale id that booking wrote, so both functions
 * must keep using the same pair.
 */
#include "service/src/sales/sale_receivables.hpp"

#include "service/src/finance/accounts.hpp"
#include "service/src/finance/instalments.hpp"
#include "service/src/settings/settings.hpp"

#include <algorithm>
#include <string_view>

namespace mervana::service {
namespace {

struct Terms {
    std::string_view name;
    InstalmentPlan plan;
};

// The terms the client form offers; anything else is the default plan.
constexpr Terms kTerms[] = {
    {"À VISTA", {1, 0, 30}},
    {"7 DIAS", {1, 7, 30}},
    {"15 DIAS", {1, 15, 30}},
    {"30 DIAS", {1, 30, 30}},
    {"30/60", {2, 30, 30}},
};

}  // namespace

InstalmentPlan clientTermsPlan(Sql& sql, std::optional<std::int64_t> client) {
    if (!client) return {};
    const auto row = sql.one("SELECT condicao_pagamento FROM contatos WHERE id = ?", *client);
    if (!row) return {};
    const std::string terms = row->text("condicao_pagamento");
    // The match is exact, so a name differing in case or spacing falls through to the default plan
    // of one instalment at 30 days.
    for (const auto& t : kTerms)
        if (t.name == terms) return t.plan;
    return {};
}

int bookSaleReceivables(Sql& sql, const SaleOnAccount& sale) {
    // Leaving here on a zero total also keeps the count below at one or more: a plan of 2 for a
    // total of 1 cent gives min(2, 1) = 1 instalment.
    if (sale.total <= 0 || !settingIsYes(sql, "venda_gera_financeiro", sale.unit)) return 0;
    // Every instalment is at least a cent.
    const int count = static_cast<int>(std::min<std::int64_t>(std::max(sale.plan.count, 1), sale.total));
    NewAccount account;
    account.unit = sale.unit;
    account.kind = "RECEITA";
    account.usuarioId = sale.user;
    account.origem = "VENDA";
    account.origemId = sale.saleId;
    // A reference into account, so what the loop writes through f is what insertAccount receives;
    // the fields set before the loop are shared by every instalment.
    auto& f = account.fields;
    f.descricao = sale.description;
    f.categoria = settingValue(sql, "fin_categoria_vendas", sale.unit);
    f.emissao = dayText(sale.day);
    f.competencia = f.emissao;
    f.numeroDocumento = std::to_string(sale.saleId);
    f.formaPagamento = "PRAZO";
    f.clienteId = sale.client;
    std::optional<std::int64_t> group;
    // With 30/60, a sale of 10 March has its first part due on 9 April and the second on 9 May.
    const auto parts = splitInstalments(sale.total, count, sale.day + std::chrono::days(sale.plan.firstDays),
                                        std::max(sale.plan.periodDays, 1));
    for (const auto& part : parts) {
        f.valor = part.valor;
        f.vencimento = part.vencimento;
        account.parcela = part.parcela;
        const auto id = insertAccount(sql, account);
        // The instalments of a sale share the id of the first.
        if (!group) group = id;
        // The group is an id known only after the first insert, so it is set by an update, and the
        // first instalment points to itself.
        sql.run("UPDATE contas_financeiras SET grupo_parcelas = ? WHERE id = ?", *group, id);
    }
    return static_cast<int>(parts.size());
}

int cancelSaleReceivables(Sql& sql, std::int64_t saleId, const std::string& now) {
    // An account with any amount settled keeps its status, so the count answered can be lower than
    // the number booked.
    return static_cast<int>(sql.run("UPDATE contas_financeiras SET status = 'CANCELADO', cancelado_em = ?, atualizado_em = ? "
                                    "WHERE origem = 'VENDA' AND origem_id = ? AND status = 'ABERTO' AND valor_baixado = 0",
                                    now, now, saleId));
}

}  // namespace mervana::service
