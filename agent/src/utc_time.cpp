/*
 * Formats a millisecond count as UTC text using only calendar arithmetic, so the machine's time
 * zone and locale play no part.
 */
#include "agent/src/utc_time.hpp"

#include "agent/platform/system.hpp"

#include <chrono>
#include <cstdio>

namespace mervana::agent {

std::string isoUtc(std::int64_t unixMilliseconds) {
    using namespace std::chrono;
    const sys_time<milliseconds> moment{milliseconds{unixMilliseconds}};
    // floor rounds towards the past, keeping the time of day non-negative before 1970: -1 gives
    // 1969-12-31T23:59:59.999Z, where truncation would give a negative time.
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time{moment - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::string isoUtcNow() { return isoUtc(platform::unixNanoseconds() / 1'000'000); }

}  // namespace mervana::agent
