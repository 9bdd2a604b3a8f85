#include "service/src/finance/cash_flow_routes.hpp"

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/finance/calendar_days.hpp"
#include "service/src/finance/query_days.hpp"
#include "service/src/sales/sales_takings.hpp"
#include "service/src/settings/shop_time.hpp"

#include <map>

namespace mervana::service {
namespace {

using nlohmann::json;

// Up to this many entries a period is answered one entry per settlement or
// account (and per day and payment form for what the sales took); beyond it,
// one per day and kind ("Recebimentos de 03/05 (42)"):
// a busy store's year is some ten thousand settlements, more than a person
// reads in a list or a browser draws quickly, while its days fit in 730 rows.
constexpr std::size_t kMostSingleEntries = 1000;

struct Period {
    Day from;
    Day to;
};

Day firstOfMonth(Day day) {
    const std::chrono::year_month_day date(day);
    return Day(date.year() / date.month() / std::chrono::day(1));
}

Day lastOfMonth(Day day) {
    const std::chrono::year_month_day date(day);
    return Day(std::chrono::year_month_day_last(date.year(), std::chrono::month_day_last(date.month())));
}

// Without dates, the shop's current month; with one date only, that date's
// month from or up to it.
Period period(const RequestContext& ctx, const ShopCalendar& shop) {
    const auto from = dayFromQuery(ctx, "data_ini");
    const auto to = dayFromQuery(ctx, "data_fim");
    Period p{};
    if (!from && !to) {
        const Day today = shop.today();
        p = {firstOfMonth(today), lastOfMonth(today)};
    } else {
        p.from = from ? *from : firstOfMonth(*to);
        p.to = to ? *to : lastOfMonth(*from);
    }
    if (p.from > p.to) throw ApiError(400, "A data inicial do fluxo de caixa não pode ser posterior à data final.");
    // Five years from the first day, that day excluded: 2021-01-01 to
    // 2025-12-31. From a 29th of February the bound is the 1st of March (a
    // day past the month's end counts on into the next month).
    const Day bound(std::chrono::year_month_day(p.from) + std::chrono::years(5));
    if (p.to >= bound) throw ApiError(400, "O período do fluxo de caixa pode ter no máximo 5 anos.");
    return p;
}

struct Entry {
    std::string day;
    std::string type;
    std::string description;
    Cents amount;
    std::size_t count = 1;  // a day's sales of one form are one entry of many
};

// "Recebimentos de 03/05 (42)": one line for a day's movements of one kind,
// money in before money out.
std::vector<Entry> groupedByDayAndKind(const std::vector<Entry>& entries, bool realised) {
    struct Sum {
        std::string type;
        Cents amount = 0;
        std::size_t count = 0;
    };
    std::map<std::pair<std::string, bool>, Sum> days;  // (day, money out)
    for (const auto& e : entries) {
        auto& sum = days[{e.day, e.type != "RECEITA"}];
        sum.type = e.type;
        sum.amount += e.amount;
        sum.count += e.count;
    }
    std::vector<Entry> out;
    out.reserve(days.size());
    for (const auto& [key, sum] : days) {
        const bool in = !key.second;
        const char* what = realised ? (in ? "Recebimentos de " : "Pagamentos de ") : (in ? "A receber em " : "A pagar em ");
        const std::string dayMonth = key.first.substr(8, 2) + "/" + key.first.substr(5, 2);
        out.push_back({key.first, sum.type, what + dayMonth + " (" + std::to_string(sum.count) + ")", sum.amount});
    }
    return out;
}

// The counterparty after the description, when the account has one.
constexpr const char* kDescription =
    "c.descricao || COALESCE(' - ' || NULLIF(CASE c.tipo WHEN 'RECEITA' THEN cli.nome ELSE forn.nome END, ''), '') "
    "AS descricao";
constexpr const char* kContacts =
    " LEFT JOIN contatos cli ON cli.id = c.cliente_id LEFT JOIN contatos forn ON forn.id = c.fornecedor_id";

// Realised: each settlement of the unit's accounts paid within the period,
// on the shop's day it was paid, for what was paid (interest in, discount
// out). A reversed one stays on its day, and its reversal is money going the
// other way on the day it was reversed ("Estorno: ..."), so a day already
// past never changes. Rows come in the order of their moments, which is the
// order of their shop days.
std::vector<Entry> settlements(Sql& sql, const ShopCalendar& shop, std::int64_t unit, const Period& p) {
    std::vector<Entry> out;
    const StoredSpan span = shop.span(p.from, p.to);
    sql.each(
        std::string("SELECT b.pago_em AS momento, b.id AS baixa, 0 AS estorno, c.tipo, ") + kDescription +
            ", b.valor_pago FROM baixas_financeiras b JOIN contas_financeiras c ON c.id = b.conta_id" + kContacts +
            " WHERE b.pago_em >= ? AND b.pago_em < ? AND c.unidade_id = ? "
            "UNION ALL SELECT b.estornada_em, b.id, 1, c.tipo, 'Estorno: ' || " + kDescription +
            ", -b.valor_pago FROM baixas_financeiras b JOIN contas_financeiras c ON c.id = b.conta_id" + kContacts +
            " WHERE b.estornada_em <> '' AND b.estornada_em >= ? AND b.estornada_em < ? AND c.unidade_id = ? "
            "ORDER BY momento, baixa, estorno",
        [&](const Row& row) {
            out.push_back({shop.dayOfStored(row.text("momento")), row.text("tipo"), row.text("descricao"),
                           row.integer("valor_pago")});
        },
        span.from, span.until, unit, span.from, span.until, unit);
    return out;
}

// Projected: what is still open of the unit's accounts due within the
// period, on their due date; with the overdue ones, also those due before
// both the period and today, at their own due date (so they come first),
// since that money is still to come in or go out.
std::vector<Entry> openAccounts(Sql& sql, const ShopCalendar& shop, std::int64_t unit, const Period& p, bool overdue) {
    const std::string from = dayText(p.from);
    const std::string overdueBefore = std::min(from, shop.todayText());
    // The due-date index is read from the lowest day wanted up to the day
    // after the period ("0" leaves out accounts without a due date).
    const std::string lowest = overdue ? "0" : from;
    const std::string after = dayText(p.to + std::chrono::days(1));
    std::vector<Entry> out;
    sql.each(
        std::string("SELECT substr(c.vencimento, 1, 10) AS dia, c.tipo, ") + kDescription +
            ", c.valor - c.valor_baixado AS saldo FROM contas_financeiras c" + kContacts +
            " WHERE c.unidade_id = ? AND c.tipo IN ('RECEITA', 'DESPESA') AND c.vencimento >= ? AND c.vencimento < ? "
            "AND (c.vencimento >= ? OR c.vencimento < ?) AND c.status IN ('ABERTO', 'PARCIAL') ORDER BY dia, c.id",
        [&](const Row& row) {
            out.push_back({row.text("dia"), row.text("tipo"), row.text("descricao"), row.integer("saldo")});
        },
        unit, lowest, after, from, overdueBefore);
    return out;
}

// Realised also counts the money the unit's sales took at once, one entry
// per day and payment form ("Vendas em dinheiro (12)"), before that day's
// settlements: the sales' money is read from the sales, never booked as
// thousands of settled receivables.
std::vector<Entry> realisedEntries(Sql& sql, const ShopCalendar& shop, std::int64_t unit, const Period& p) {
    const auto paid = settlements(sql, shop, unit, p);
    const auto sales = salesTakings(sql, shop, unit, p.from, p.to);
    std::vector<Entry> out;
    out.reserve(paid.size() + sales.size());
    auto next = paid.begin();
    for (const auto& taking : sales) {
        for (; next != paid.end() && next->day < taking.day; ++next) out.push_back(*next);
        out.push_back({taking.day, "RECEITA", taking.description, taking.amount,
                       static_cast<std::size_t>(taking.sales)});
    }
    out.insert(out.end(), next, paid.end());
    return out;
}

json cashFlow(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    Sql sql(ctx.db);
    const ShopCalendar shop(sql);
    const Period p = period(ctx, shop);
    const std::string mode = ctx.queryText("modo").empty() ? "REALIZADO" : ctx.queryText("modo");
    if (mode != "REALIZADO" && mode != "PROJETADO")
        throw ApiError(400, "O parâmetro modo deve ser REALIZADO ou PROJETADO.");
    const bool overdue = ctx.queryFlag("incluir_vencidos", true);

    const bool realised = mode == "REALIZADO";
    auto entries = realised ? realisedEntries(sql, shop, unit, p) : openAccounts(sql, shop, unit, p, overdue);
    if (entries.size() > kMostSingleEntries) entries = groupedByDayAndKind(entries, realised);

    json out = json::array();
    for (const auto& e : entries)
        out.push_back({{"data_fluxo", e.day}, {"tipo", e.type}, {"descricao", e.description},
                       {"valor", reaisFromCents(e.amount)}});
    return out;
}

}  // namespace

void addCashFlowRoutes(Router& router) {
    router.add("GET", "/fluxo-v28", Access::needs({"financeiro_ver"}), cashFlow);
}

}  // namespace mervana::service
