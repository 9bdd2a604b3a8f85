#pragma once
// A day given in a request's query, as reports take their periods.

#include "service/src/core/request_context.hpp"
#include "service/src/finance/calendar_days.hpp"

#include <optional>
#include <string>

namespace mervana::service {

// The query parameter's day; nullopt when absent or empty; 400 naming the
// parameter when it is not YYYY-MM-DD.
std::optional<Day> dayFromQuery(const RequestContext& ctx, const std::string& name);

}  // namespace mervana::service
