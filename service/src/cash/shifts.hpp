#pragma once
// A terminal's cash shift: which one is open, and the figures it adds up.
// Recording a sale asks for the open shift too, to link the sale to it.

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <optional>

namespace mervana::service {

// The shift open at the terminal, if any.
std::optional<std::int64_t> openShiftAt(SQLite::Database& db, std::int64_t terminal);

struct ShiftFigures {
    double opening = 0;
    double cash = 0;  // DINHEIRO
    double pix = 0;
    double card = 0;  // CARTAO
    double credit = 0;  // PRAZO
    double supplies = 0;
    double withdrawals = 0;

    double sales() const;
    // What should be in the drawer: change handed back never entered it, so
    // a cash sale counts with its total, not with the amount received.
    double expectedCash() const;
};

// The shift's sales (cancelled ones left out) by payment form, and its
// supplies and withdrawals, each rounded to cents. The opening amount comes
// from the caller, who has read the shift's head already.
ShiftFigures shiftFigures(SQLite::Database& db, std::int64_t shift, double opening);

}  // namespace mervana::service
