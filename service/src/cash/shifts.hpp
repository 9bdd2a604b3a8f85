#pragma once
// A terminal's cash shift: which one is open, and the figures it adds up.
// Recording a sale asks for the shift too, to link the sale to it.

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace mervana::service {

// The shift open at the terminal now, if any.
std::optional<std::int64_t> openShiftAt(Sql& sql, std::int64_t terminal);
// The shift that was open at the terminal at that stored time, if any: a
// sale made offline belongs to the shift of its moment, even one closed since.
std::optional<std::int64_t> shiftOpenAt(Sql& sql, std::int64_t terminal, const std::string& at);

struct ShiftFigures {
    Cents opening = 0;
    std::map<std::string, Cents, std::less<>> byForm;  // every payment form, 0 when none
    Cents supplies = 0;
    Cents withdrawals = 0;

    Cents sales() const;
    // What should be in the drawer: change handed back never entered it, so
    // a sale paid in cash counts with its total, not with the amount received.
    Cents expectedCash() const;
};

// The shift's sales (cancelled ones left out) by payment form, and its
// supplies and withdrawals. The opening amount comes from the caller, who
// has read the shift's head already.
ShiftFigures shiftFigures(Sql& sql, std::int64_t shift, Cents opening);

}  // namespace mervana::service
