#pragma once
// Calendar days as accounts carry them, "2026-03-31": parsing, today in the
// shop's time zone, the distance between two days, a day some days on, and a
// month's day clamped to its length. Due dates are compared on the calendar
// day, never the hour, so an account due today is not yet overdue. A due
// date is a day, not a moment: it is never moved between time zones.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace mervana::service {

class Sql;

using Day = std::chrono::sys_days;

// "YYYY-MM-DD" exactly, a real day of a year from 1900 to 2199; nullopt otherwise.
std::optional<Day> parseDay(std::string_view text);
std::string dayText(Day day);
// "2026-03-31" (a day, or the start of a stored time) as the screens show it,
// "31/03/2026"; text too short to hold a day is given back as it is.
std::string dayShown(std::string_view day);
// Today's date in the shop's time zone (settings/shop_time.hpp).
Day today(Sql& sql);
std::string todayText(Sql& sql);

// A month as recurring entries name it, "2026-03".
std::optional<std::chrono::year_month> parseMonth(std::string_view text);
std::string monthText(std::chrono::year_month month);
// Day `day` of the month, or the month's last day when it is shorter (31 in
// February is the 28th or the 29th).
Day clampedDay(std::chrono::year_month month, int day);

}  // namespace mervana::service
