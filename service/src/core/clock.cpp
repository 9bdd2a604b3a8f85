#include "service/src/core/clock.hpp"

#include <atomic>

namespace mervana::service {
namespace {

using std::chrono::system_clock;

// The stood moment in the clock's ticks since the epoch; the lowest value
// means the clock is not stood. Atomic, since requests run on many threads.
constexpr system_clock::rep kNotStood = system_clock::duration::min().count();
std::atomic<system_clock::rep> stood{kNotStood};

}  // namespace

system_clock::time_point serviceNow() {
    const auto at = stood.load(std::memory_order_relaxed);
    if (at == kNotStood) return system_clock::now();
    return system_clock::time_point(system_clock::duration(at));
}

void standClockAt(std::optional<system_clock::time_point> at) {
    stood.store(at ? at->time_since_epoch().count() : kNotStood, std::memory_order_relaxed);
}

}  // namespace mervana::service
