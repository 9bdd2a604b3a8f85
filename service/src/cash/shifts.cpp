#include "service/src/cash/shifts.hpp"

#include "service/src/core/fields.hpp"

#include <string>

namespace mervana::service {

std::optional<std::int64_t> openShiftAt(SQLite::Database& db, std::int64_t terminal) {
    SQLite::Statement q(db, "SELECT id FROM caixa_turnos WHERE caixa_terminal_id = ? AND status = 'ABERTO'");
    q.bind(1, terminal);
    if (!q.executeStep()) return std::nullopt;
    return q.getColumn(0).getInt64();
}

double ShiftFigures::sales() const { return roundCents(cash + pix + card + credit); }

double ShiftFigures::expectedCash() const { return roundCents(opening + cash + supplies - withdrawals); }

ShiftFigures shiftFigures(SQLite::Database& db, std::int64_t shift, double opening) {
    ShiftFigures f;
    f.opening = opening;

    SQLite::Statement sales(db,
                            "SELECT forma_pagamento, ROUND(SUM(total), 2) FROM vendas "
                            "WHERE caixa_id = ? AND status <> 'CANCELADA' GROUP BY forma_pagamento");
    sales.bind(1, shift);
    while (sales.executeStep()) {
        const std::string form = sales.getColumn(0).getString();
        const double sum = sales.getColumn(1).getDouble();
        if (form == "DINHEIRO") f.cash = sum;
        else if (form == "PIX") f.pix = sum;
        else if (form == "CARTAO") f.card = sum;
        else if (form == "PRAZO") f.credit = sum;
    }

    SQLite::Statement moves(db, "SELECT tipo, ROUND(SUM(valor), 2) FROM caixa_movimentos WHERE caixa_id = ? GROUP BY tipo");
    moves.bind(1, shift);
    while (moves.executeStep()) {
        const std::string kind = moves.getColumn(0).getString();
        if (kind == "SUPRIMENTO") f.supplies = moves.getColumn(1).getDouble();
        else if (kind == "SANGRIA") f.withdrawals = moves.getColumn(1).getDouble();
    }
    return f;
}

}  // namespace mervana::service
