#include "service/src/sales/commissions.hpp"

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/finance/calendar_days.hpp"
#include "service/src/finance/query_days.hpp"
#include "service/src/settings/shop_time.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mervana::service {
namespace {

using nlohmann::json;

// The period as bounds on vendido_em (UTC text, which sorts as it reads):
// from the first moment of the shop's first day, up to the first moment of
// the shop's day after the last. No dates: the shop's current month; one
// date: open on the other side.
struct Bounds {
    std::string from = "0000";
    std::string until = "9999";
};

Bounds periodBounds(const RequestContext& ctx, const ShopCalendar& shop) {
    auto from = dayFromQuery(ctx, "data_ini");
    auto to = dayFromQuery(ctx, "data_fim");
    if (!from && !to) {
        const std::chrono::year_month_day now(shop.today());
        from = Day(now.year() / now.month() / std::chrono::day(1));
        to = Day(std::chrono::year_month_day_last(now.year(), std::chrono::month_day_last(now.month())));
    }
    if (from && to && *from > *to)
        throw ApiError(400, "A data inicial das comissões não pode ser posterior à data final.");
    Bounds b;
    if (from) b.from = storedTime(shop.startOf(*from));
    if (to) b.until = storedTime(shop.startOf(*to + std::chrono::days(1)));
    return b;
}

struct SellerSales {
    std::int64_t count = 0;
    Cents revenue = 0;
    Cents cost = 0;
};

}  // namespace

nlohmann::json commissionReport(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    std::string base = ctx.queryText("base");
    if (base.empty()) base = "VENDAS";
    if (base != "VENDAS" && base != "LUCRO") throw ApiError(400, "O parâmetro base deve ser VENDAS ou LUCRO.");
    const bool paidOnly = ctx.queryFlag("somente_quitadas", false);
    Sql sql(ctx.db);
    const Bounds period = periodBounds(ctx, ShopCalendar(sql));

    // A sale is paid in full when it was paid at once, or when every one of
    // its receivables still standing has been settled. A sale on account
    // that made no receivable (the shop keeps no accounts of sales) counts as
    // paid: nothing in the books says it is owed.
    const std::string paidFilter =
        paidOnly ? " AND (v.forma_pagamento <> 'PRAZO' OR NOT EXISTS (SELECT 1 FROM contas_financeiras c "
                   "WHERE c.origem = 'VENDA' AND c.origem_id = v.id AND c.status NOT IN ('PAGO', 'CANCELADO')))"
                 : "";
    // Cancelled sales (a reopened order's among them) earn nothing. An
    // item's cost is what it cost when sold, to the cent per line.
    std::map<std::int64_t, SellerSales> sales;
    sql.each("SELECT v.vendedor_id, COUNT(*) AS vendas, SUM(v.total) AS faturamento, "
             "SUM((SELECT COALESCE(SUM((i.quantidade * i.custo_unitario + 500) / 1000), 0) FROM venda_itens i "
             "WHERE i.venda_id = v.id)) AS custo "
             "FROM vendas v WHERE v.unidade_id = ? AND v.vendido_em >= ? AND v.vendido_em < ? "
             "AND v.status = 'CONCLUIDA' AND v.vendedor_id IS NOT NULL" +
                 paidFilter + " GROUP BY v.vendedor_id",
             [&](const Row& row) {
                 sales[row.integer("vendedor_id")] = {row.integer("vendas"), row.integer("faturamento"),
                                                      row.integer("custo")};
             },
             unit, period.from, period.until);

    // Every active seller who may sell in the unit is listed, with or
    // without sales, and so is anyone who sold there in the period.
    json out = json::array();
    sql.each("SELECT id, nome, unidade_id, ativo, comissao_pct, comissao_max_pct FROM vendedores "
             "ORDER BY nome COLLATE NOCASE, id",
             [&](const Row& row) {
                 const auto id = row.integer("id");
                 const auto found = sales.find(id);
                 const bool ofUnit = row.isNull("unidade_id") || row.integer("unidade_id") == unit;
                 if (found == sales.end() && !(row.flag("ativo") && ofUnit)) return;
                 const SellerSales s = found == sales.end() ? SellerSales{} : found->second;
                 const Cents profit = s.revenue - s.cost;
                 const Cents valueBase = base == "VENDAS" ? s.revenue : std::max<Cents>(0, profit);
                 std::int64_t rate = row.integer("comissao_pct");
                 const std::int64_t cap = row.integer("comissao_max_pct");
                 if (cap > 0) rate = std::min(rate, cap);
                 // Hundredths of a percent of cents, half a cent up.
                 const Cents commission = (valueBase * rate + 5000) / 10000;
                 out.push_back({{"vendedor_id", id},
                                {"nome", row.text("nome")},
                                {"vendas", s.count},
                                {"faturamento", reaisFromCents(s.revenue)},
                                {"lucro", reaisFromCents(profit)},
                                {"valor_base", reaisFromCents(valueBase)},
                                {"comissao_pct", static_cast<double>(rate) / 100.0},
                                {"comissao", reaisFromCents(commission)}});
             });
    return out;
}

}  // namespace mervana::service
