/*
 * Splits a total into dated, labelled parts; one due date outside the accepted range throws, so
 * the caller gets no list at all.
 */
#include "service/src/finance/instalments.hpp"

#include "service/src/core/api_error.hpp"

namespace mervana::service {

std::vector<Instalment> splitInstalments(Cents total, int count, Day firstDue, int periodDays) {
    std::vector<Instalment> parts;
    parts.reserve(static_cast<std::size_t>(count));
    // Whole cents: 10000 over 3 gives 3333 each with remainder 1, so the parts are 3334, 3333 and
    // 3333.
    const Cents each = total / count;
    const Cents remainder = total - each * count;
    for (int k = 0; k < count; ++k) {
        // Widened before multiplying, so a long plan cannot overflow int.
        const std::string due = dayText(firstDue + std::chrono::days(static_cast<long long>(k) * periodDays));
        const std::string label = std::to_string(k + 1) + "/" + std::to_string(count);
        // An account is kept only with a due date its own edit takes back.
        if (!parseDay(due))
            throw ApiError(422, "A parcela " + label + " venceria em " + dayShown(due) +
                                    ", fora das datas aceitas (de 01/01/1900 a 31/12/2199).");
        parts.push_back({each + (k == 0 ? remainder : 0), due, label});
    }
    return parts;
}

}  // namespace mervana::service
