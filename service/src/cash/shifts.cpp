/*
 * Finds a terminal's shift, now or at a past moment, and works out the money belonging to it.
 * shiftFigures fills a ShiftFigures from the sales and movements tables, and its methods then
 * derive totals without touching the database.
 */
#include "service/src/cash/shifts.hpp"

#include "service/src/sales/payment_forms.hpp"

namespace mervana::service {

std::optional<std::int64_t> openShiftAt(Sql& sql, std::int64_t terminal) {
    const auto row = sql.one("SELECT id FROM caixa_turnos WHERE caixa_terminal_id = ? AND status = 'ABERTO'", terminal);
    return row ? std::optional(row->integer("id")) : std::nullopt;
}

std::optional<std::int64_t> shiftOpenAt(Sql& sql, std::int64_t terminal, const std::string& at) {
    // Both ends count as open. If one shift closes at 12:00 and the next opens at 12:00, a sale at
    // 12:00 fits both and the later opening is put first. Times are compared with a text value, so
    // at must have the stored format.
    const auto row = sql.one("SELECT id FROM caixa_turnos WHERE caixa_terminal_id = ? AND aberto_em <= ? "
                             "AND (fechado_em IS NULL OR fechado_em >= ?) ORDER BY aberto_em DESC, id DESC",
                             terminal, at, at);
    return row ? std::optional(row->integer("id")) : std::nullopt;
}

Cents ShiftFigures::sales() const {
    Cents sum = 0;
    for (const auto& [form, amount] : byForm) sum += amount;
    return sum;
}

Cents ShiftFigures::expectedCash() const {
    Cents cash = 0;
    for (const auto& form : paymentForms())
        if (form.cashInDrawer) cash += byForm.find(form.code)->second;
    return opening + cash + supplies - withdrawals;
}

ShiftFigures shiftFigures(Sql& sql, std::int64_t shift, Cents opening) {
    ShiftFigures f;
    f.opening = opening;
    // GROUP BY gives no row for a form without sales, so the zeros go in first and the sums then
    // replace them.
    for (const auto& form : paymentForms()) f.byForm[std::string(form.code)] = 0;
    for (const auto& row : sql.all("SELECT forma_pagamento, SUM(total) AS soma FROM vendas "
                                   "WHERE caixa_id = ? AND status <> 'CANCELADA' GROUP BY forma_pagamento",
                                   shift))
        f.byForm[row.text("forma_pagamento")] = row.integer("soma");
    for (const auto& row :
         sql.all("SELECT tipo, SUM(valor) AS soma FROM caixa_movimentos WHERE caixa_id = ? GROUP BY tipo", shift)) {
        // A kind with no movements has no row and keeps its initial 0.
        if (row.text("tipo") == "SUPRIMENTO") f.supplies = row.integer("soma");
        else if (row.text("tipo") == "SANGRIA") f.withdrawals = row.integer("soma");
    }
    return f;
}

}  // namespace mervana::service
