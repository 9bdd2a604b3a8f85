#pragma once
// The moment the business rules take as now: the system's clock, unless an
// in-process test has stood it at a moment of its own (a sale at 23:59 of a
// shop's day, "today" just after midnight). Nothing in the service itself
// ever stands it; sessions and time-outs keep the system's clock.

#include <chrono>
#include <optional>

namespace mervana::service {

std::chrono::system_clock::time_point serviceNow();

// Tests only: the clock stands at `at` until called again; nullopt gives the
// system's clock back.
void standClockAt(std::optional<std::chrono::system_clock::time_point> at);

}  // namespace mervana::service
