/*
 * Checks that millisecond counts become UTC texts with exactly three decimals and a final Z, first
 * for fixed values, then for the current time.
 */
#include "agent/src/utc_time.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace mervana::agent {
namespace {

// Expected texts worked out with date -u -d @SECONDS.
TEST(IsoUtc, WritesMillisecondsSince1970AsABrowserWould) {
    // The 999 cases fail if milliseconds are rounded up into the next second; 951782400 falls on
    // the leap day of 2000.
    const struct { std::int64_t ms; const char* text; } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1797381065123, "2026-12-16T00:31:05.123Z"},
        {951782400999, "2000-02-29T00:00:00.999Z"},
        {4102444799999, "2099-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(isoUtc(c.ms), c.text) << c.ms;
}

TEST(IsoUtc, NowHasTheSameForm) {
    EXPECT_TRUE(std::regex_match(isoUtcNow(), std::regex(R"(20\d{2}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)")))
        << isoUtcNow();
}

}  // namespace
}  // namespace mervana::agent
