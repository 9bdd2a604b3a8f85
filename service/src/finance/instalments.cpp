#include "service/src/finance/instalments.hpp"

namespace mervana::service {

std::vector<Instalment> splitInstalments(Cents total, int count, Day firstDue, int periodDays) {
    std::vector<Instalment> parts;
    parts.reserve(static_cast<std::size_t>(count));
    const Cents each = total / count;
    const Cents remainder = total - each * count;
    for (int k = 0; k < count; ++k)
        parts.push_back({each + (k == 0 ? remainder : 0),
                         dayText(firstDue + std::chrono::days(static_cast<long long>(k) * periodDays)),
                         std::to_string(k + 1) + "/" + std::to_string(count)});
    return parts;
}

}  // namespace mervana::service
