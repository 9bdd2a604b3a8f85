#pragma once
// Splitting an amount into instalments: n parts of the amount divided by n,
// to the cent below, with the cents left over added to the first, so the
// parts always add up to the whole; the first due on the given day, each
// next one `periodDays` days after the one before.

#include "service/src/core/money.hpp"
#include "service/src/finance/calendar_days.hpp"

#include <string>
#include <vector>

namespace mervana::service {

struct Instalment {
    Cents valor = 0;
    std::string vencimento;  // YYYY-MM-DD
    std::string parcela;     // "2/3"
};

// count >= 1, periodDays >= 1 and total >= count (every part at least a cent)
// are the caller's to check. An instalment that would fall due outside the
// days an account takes (parseDay) is refused here (ApiError 422 naming it
// and its day), so whatever splits an amount never writes an account that
// its own edit would refuse.
std::vector<Instalment> splitInstalments(Cents total, int count, Day firstDue, int periodDays);

}  // namespace mervana::service
