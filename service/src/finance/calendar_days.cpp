/*
 * Converts between days or months and their text forms, and finds today's date in the shop's
 * calendar. The parsers accept one exact layout and answer nullopt for the rest, while the
 * formatters produce that same layout, so text and value convert both ways.
 */
#include "service/src/finance/calendar_days.hpp"

#include "service/src/settings/shop_time.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace mervana::service {
namespace {

// Does no bounds check: callers compare the length first.
bool digitsAt(std::string_view text, std::initializer_list<std::size_t> positions) {
    return std::all_of(positions.begin(), positions.end(),
                       [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(text[i])) != 0; });
}

// Expects digits only, which callers establish through digitsAt; the widest use is four digits,
// far from overflowing an int.
int number(std::string_view text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

}  // namespace

std::optional<Day> parseDay(std::string_view text) {
    // The length test comes first, and short-circuiting keeps the indexing after it within the
    // text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digitsAt(text, {0, 1, 2, 3, 5, 6, 8, 9}))
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(number(text, 0, 4)),
                                           std::chrono::month(static_cast<unsigned>(number(text, 5, 2))),
                                           std::chrono::day(static_cast<unsigned>(number(text, 8, 2)))};
    // ok() refuses days the calendar lacks: 2023-02-29 fails, 2024-02-29 passes.
    if (!date.ok() || date.year() < std::chrono::year(1900) || date.year() > std::chrono::year(2199)) return std::nullopt;
    return Day(date);
}

std::string dayText(Day day) {
    const std::chrono::year_month_day date(day);
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return out;
}

Day today(Sql& sql) { return ShopCalendar(sql).today(); }

std::string todayText(Sql& sql) { return dayText(today(sql)); }

// Rearranges by position without validating. A time after the date is dropped, so "2024-03-05
// 10:00" gives "05/03/2024"; text under 10 characters, including empty, comes back unchanged.
std::string dayShown(std::string_view day) {
    if (day.size() < 10) return std::string(day);
    return std::string(day.substr(8, 2)) + "/" + std::string(day.substr(5, 2)) + "/" + std::string(day.substr(0, 4));
}

std::optional<std::chrono::year_month> parseMonth(std::string_view text) {
    if (text.size() != 7 || text[4] != '-' || !digitsAt(text, {0, 1, 2, 3, 5, 6})) return std::nullopt;
    const std::chrono::year_month month{std::chrono::year(number(text, 0, 4)),
                                        std::chrono::month(static_cast<unsigned>(number(text, 5, 2)))};
    if (!month.ok() || month.year() < std::chrono::year(1900) || month.year() > std::chrono::year(2199))
        return std::nullopt;
    return month;
}

std::string monthText(std::chrono::year_month month) {
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u", static_cast<int>(month.year()), static_cast<unsigned>(month.month()));
    return out;
}

Day clampedDay(std::chrono::year_month month, int day) {
    const auto last = std::chrono::year_month_day_last(month.year(), std::chrono::month_day_last(month.month()));
    // Raised to 1 before the cast, since a negative int would become a huge unsigned number and
    // end up as the last day of the month.
    const unsigned wanted = static_cast<unsigned>(std::max(day, 1));
    // Day 31 in February 2024 becomes 29, and in April 30. The result depends on the day passed
    // in, so a monthly series should pass its original day each time, not the previous clamped
    // one.
    const unsigned chosen = std::min(wanted, static_cast<unsigned>(last.day()));
    return Day(std::chrono::year_month_day(month.year(), month.month(), std::chrono::day(chosen)));
}

}  // namespace mervana::service
