/*
 * Checks two time formats: a prefix built from a broken-down time, and RFC 3339 text in the
 * process's time zone.
 */
#include "agent/src/startup_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mervana::agent::log {
namespace {

TEST(StartupLog, FormatsThePrefixZeroPadded) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so month 0 prints as 01.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 3;
    t.tm_sec = 9;
    EXPECT_EQ(prefix(t), "2026/01/05 07:03:09 ");
}

TEST(StartupLog, WritesRfc3339WithTheZoneOffset) {
    const char* old = std::getenv("TZ");
    // Copied because setenv may overwrite the text that getenv points to.
    const std::string saved = old ? old : "";
    const struct { const char* tz; const char* expected; } cases[] = {
        {"UTC", "2023-11-14T22:13:20Z"},
        {"America/Sao_Paulo", "2023-11-14T19:13:20-03:00"},
        {"Asia/Kolkata", "2023-11-15T03:43:20+05:30"},
    };
    for (const auto& c : cases) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        EXPECT_EQ(rfc3339(1700000000), c.expected) << c.tz;
    }
    if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
}  // namespace mervana::agent::log
