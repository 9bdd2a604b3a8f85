#include "service/src/sales/sales_takings.hpp"

#include "service/src/sales/payment_forms.hpp"

#include <map>
#include <string_view>

namespace mervana::service {
namespace {

// How a day's line names the money of each form paid at once.
std::string_view takingsName(std::string_view form) {
    if (form == "DINHEIRO") return "Vendas em dinheiro";
    if (form == "PIX") return "Vendas no PIX";
    if (form == "CARTAO") return "Vendas no cartão";
    return "Vendas";
}

// The sales whose money came in when they were made: completed (a reopened
// order's sale is CANCELADA) and paid by a form paid at once. The forms come
// from the service's own list, never from a request.
const std::string& takenSales() {
    static const std::string where = [] {
        std::string forms;
        for (const auto& form : paymentForms())
            if (form.paidAtOnce) forms += (forms.empty() ? "'" : ", '") + std::string(form.code) + "'";
        return " FROM vendas v WHERE v.unidade_id = ? AND v.status = 'CONCLUIDA' AND v.forma_pagamento IN (" + forms +
               ")";
    }();
    return where;
}

int formOrder(std::string_view code) {
    int i = 0;
    for (const auto& form : paymentForms()) {
        if (form.code == code) return i;
        ++i;
    }
    return i;
}

}  // namespace

// The sales are summed per UTC hour in SQL, which reads only the covering
// index vendas_recebidas (unit, status, form, time, total) however many
// sales the period holds, and the hours are folded into the shop's days
// here. An hour lies wholly inside one shop day for every zone whose offset
// is a whole number of hours, which covers all of Brazil's zones, past and
// present; a zone off by half an hour would file up to half an hour's sales
// on the neighbouring day.
std::vector<SalesTaking> salesTakings(Sql& sql, const ShopCalendar& shop, std::int64_t unit, Day from, Day to) {
    struct Sum {
        Cents amount = 0;
        std::int64_t sales = 0;
    };
    std::map<std::pair<std::string, int>, Sum> byDay;  // (shop day, form's place)
    std::map<std::string, std::string> dayOfHour;      // "2026-03-31T02" -> its shop day
    const StoredSpan span = shop.span(from, to);
    sql.each("SELECT substr(v.vendido_em, 1, 13) AS hora, v.forma_pagamento, SUM(v.total) AS valor, COUNT(*) AS n" +
                 takenSales() + " AND v.vendido_em >= ? AND v.vendido_em < ? "
                 "GROUP BY substr(v.vendido_em, 1, 13), v.forma_pagamento",
             [&](const Row& row) {
                 const std::string hour = row.text("hora");
                 auto day = dayOfHour.find(hour);
                 if (day == dayOfHour.end()) day = dayOfHour.emplace(hour, shop.dayOfStored(hour + ":00:00")).first;
                 auto& sum = byDay[{day->second, formOrder(row.text("forma_pagamento"))}];
                 sum.amount += row.integer("valor");
                 sum.sales += row.integer("n");
             },
             unit, span.from, span.until);
    std::vector<SalesTaking> out;
    out.reserve(byDay.size());
    for (const auto& [key, sum] : byDay) {
        const std::string form(paymentForms()[static_cast<std::size_t>(key.second)].code);
        out.push_back({key.first, form, std::string(takingsName(form)) + " (" + std::to_string(sum.sales) + ")",
                       sum.amount, sum.sales});
    }
    return out;
}

Cents salesTakingsTotal(Sql& sql, std::int64_t unit) {
    return sql.one("SELECT COALESCE(SUM(v.total), 0) AS valor" + takenSales(), unit)->integer("valor");
}

}  // namespace mervana::service
