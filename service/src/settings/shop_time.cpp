/*
 * Converts between stored UTC times and the shop's days, through the one time zone a ShopCalendar
 * holds. Building a calendar from the settings passes the stored name through zoneNamed(), which
 * has a default for a name that fails. dayOf() takes a moment to its local day and startOf() a day
 * back to its first moment; spans and day texts are built on these two. A text that
 * parseStoredTime() cannot read gives an empty string.
 */
#include "service/src/settings/shop_time.hpp"

#include "service/src/core/clock.hpp"
#include "service/src/settings/settings.hpp"

#include <date/tz.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>

namespace mervana::service {
namespace {

using std::chrono::system_clock;

// The names already reported as unknown, so each is written once.
bool firstReport(std::string_view name) {
    static std::mutex mu;
    static std::set<std::string, std::less<>> reported;
    std::lock_guard lock(mu);
    return reported.emplace(name).second;
}

}  // namespace

const date::time_zone& zoneNamed(std::string_view name) {
    try {
        // locate_zone() throws for an unknown name, which the catch turns into the default; an
        // empty name skips the lookup and ends there too.
        if (!name.empty()) return *date::locate_zone(name);
    } catch (const std::exception&) {
        // Not a zone the system knows: the default below.
    }
    if (firstReport(name))
        std::cerr << "fuso horário desconhecido \"" << name << "\" nas configurações: usando " << kDefaultShopZone
                  << "\n";
    // Outside the try: if the default zone cannot be found either, the exception goes to the
    // caller.
    return *date::locate_zone(kDefaultShopZone);
}

ShopCalendar::ShopCalendar(Sql& sql) : zone_(&zoneNamed(settingValue(sql, kShopZoneSetting, std::nullopt))) {}

std::string ShopCalendar::zoneName() const { return std::string(zone_->name()); }

Day ShopCalendar::today() const { return dayOf(serviceNow()); }

Day ShopCalendar::dayOf(system_clock::time_point at) const {
    const auto local = zone_->to_local(date::floor<std::chrono::seconds>(at));
    // At UTC-3, 00:05 UTC on 1 April is 21:05 on 31 March, so the day is 31 March. Flooring,
    // unlike truncation, also holds for times before 1970.
    return Day(std::chrono::days(date::floor<date::days>(local).time_since_epoch().count()));
}

std::string ShopCalendar::dayOfStored(std::string_view stored) const {
    const auto at = parseStoredTime(stored);
    return at ? dayText(dayOf(*at)) : std::string();
}

system_clock::time_point ShopCalendar::startOf(Day day) const {
    const date::local_days local{date::days(static_cast<int>(day.time_since_epoch().count()))};
    // A midnight a change of offset skipped (Brazil's summer time once began
    // at 00:00) starts its day at the change; a repeated one at its first pass.
    return zone_->to_sys(local, date::choose::earliest);
}

StoredSpan ShopCalendar::span(Day from, Day to) const {
    // The end is the start of the day after `to`, not 24 hours on, as a change of offset makes a
    // day shorter or longer. At UTC-3, 31 March alone runs from 03:00 UTC that day to 03:00 UTC on
    // 1 April.
    return {storedTime(startOf(from)), storedTime(startOf(to + std::chrono::days(1)))};
}

std::string ShopCalendar::shownTime(std::string_view stored) const {
    const auto at = parseStoredTime(stored);
    if (!at) return {};
    const auto local = zone_->to_local(date::floor<std::chrono::seconds>(*at));
    const auto day = date::floor<date::days>(local);
    const date::year_month_day ymd(day);
    const date::hh_mm_ss clock(local - day);
    char out[32];
    // Seconds are dropped, not rounded: 21:05:59 shows as 21:05.
    std::snprintf(out, sizeof out, "%02u/%02u/%04d %02d:%02d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()));
    return out;
}

std::string ShopCalendar::shownDay(std::string_view stored) const {
    const std::string day = dayOfStored(stored);
    return day.empty() ? std::string() : dayShown(day);
}

}  // namespace mervana::service
