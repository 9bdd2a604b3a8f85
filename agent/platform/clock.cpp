// The clock readings of system.hpp; the standard clock serves every platform.
#include "agent/platform/system.hpp"

#include <chrono>

namespace mervana::platform {

std::int64_t unixSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t unixNanoseconds() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace mervana::platform
