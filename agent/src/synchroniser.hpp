#pragma once
// Background work that keeps the disk copies useful: sending queued sales
// once the business service answers again, and filling the cache with what
// the point of sale needs after each sign-in.

#include "agent/src/agent.hpp"

#include <chrono>

namespace mervana::agent {

inline constexpr auto kSyncInterval = std::chrono::seconds(10);

// One pass over the queue, oldest sale first, stopping at the first failed
// exchange. Sales the service refuses stay queued with their error.
void syncQueue(Store& store, const Upstream& upstream);

// Runs syncQueue every interval, one pass at a time, forever. A pass that
// outlasts the interval is followed at once by one more; further ticks are
// dropped.
[[noreturn]] void runSynchroniser(Store& store, const Upstream& upstream,
                                  std::chrono::milliseconds interval);

// Asks the service whose session this Authorization value is (GET /me) and
// notes the user; a refused value is forgotten.
enum class UserLookup { Learnt, NotLearnt, Unreachable };
UserLookup learnSessionUser(Store& store, const Upstream& upstream, const std::string& authorization);

// Fetches the reads that starting a session and selling offline need, and
// caches each successful one.
void warm(Store& store, const Upstream& upstream, const std::string& token);

}  // namespace mervana::agent
