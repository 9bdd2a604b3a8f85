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

std::vector<SalesTaking> salesTakings(Sql& sql, std::int64_t unit, Day from, Day to) {
    std::map<std::pair<std::string, int>, SalesTaking> byDay;
    sql.each("SELECT substr(v.vendido_em, 1, 10) AS dia, v.forma_pagamento, SUM(v.total) AS valor, COUNT(*) AS n" +
                 takenSales() + " AND v.vendido_em >= ? AND v.vendido_em <= ? "
                 "GROUP BY substr(v.vendido_em, 1, 10), v.forma_pagamento",
             [&](const Row& row) {
                 const std::string form = row.text("forma_pagamento");
                 const std::int64_t n = row.integer("n");
                 byDay[{row.text("dia"), formOrder(form)}] =
                     SalesTaking{row.text("dia"), form,
                                 std::string(takingsName(form)) + " (" + std::to_string(n) + ")",
                                 row.integer("valor"), n};
             },
             unit, dayText(from) + "T00:00:00", dayText(to) + "T23:59:59");
    std::vector<SalesTaking> out;
    out.reserve(byDay.size());
    for (auto& [key, taking] : byDay) out.push_back(std::move(taking));
    return out;
}

Cents salesTakingsTotal(Sql& sql, std::int64_t unit) {
    return sql.one("SELECT COALESCE(SUM(v.total), 0) AS valor" + takenSales(), unit)->integer("valor");
}

}  // namespace mervana::service
