/*
 * Reads an optional day from the query, keeping an absent one (nullopt) apart from a malformed
 * one, which ends in an ApiError 400.
 */
#include "service/src/finance/query_days.hpp"

namespace mervana::service {

std::optional<Day> dayFromQuery(const RequestContext& ctx, const std::string& name) {
    const std::string value = ctx.queryText(name);
    if (value.empty()) return std::nullopt;
    const auto day = parseDay(value);
    if (!day) throw ApiError(400, "O parâmetro " + name + " deve ser uma data no formato AAAA-MM-DD.");
    return day;
}

}  // namespace mervana::service
