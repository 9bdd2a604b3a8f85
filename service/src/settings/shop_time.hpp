#pragma once
// The shop's clock and calendar. Times are stored in UTC, but the shop lives
// its days in its own time zone (the company-wide setting `fuso_horario`, an
// IANA name such as "America/Sao_Paulo"): an evening's sale belongs to that
// evening's day, "today" turns at the shop's midnight, and a report of the
// days D to E reads the stored times from the first moment of D up to, not
// including, the first moment of E + 1 in the shop's zone. Zones come from
// the system's time-zone database (/usr/share/zoneinfo), never fixed offsets,
// so a zone's changes of offset are followed.

#include "service/src/db/sql.hpp"
#include "service/src/finance/calendar_days.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace mervana::service {

inline constexpr std::string_view kShopZoneSetting = "fuso_horario";
inline constexpr std::string_view kDefaultShopZone = "America/Sao_Paulo";

// The zone of that name; the default one when the system does not know the
// name (written once per name to standard error, so a wrong setting shows
// in the log without filling it).
const date::time_zone& zoneNamed(std::string_view name);

// Stored times from one moment up to, not including, another.
struct StoredSpan {
    std::string from;   // first stored time inside
    std::string until;  // first stored time past the end
};

class ShopCalendar {
public:
    // The shop's zone as the settings give it, read once.
    explicit ShopCalendar(Sql& sql);
    explicit ShopCalendar(const date::time_zone& zone) : zone_(&zone) {}

    const date::time_zone& zone() const { return *zone_; }
    // The zone's name, as the web client is told it.
    std::string zoneName() const;

    // The shop's day now, by the service's clock.
    Day today() const;
    std::string todayText() const { return dayText(today()); }
    // The shop's day a moment falls on.
    Day dayOf(std::chrono::system_clock::time_point at) const;
    // The shop's day of a stored time, "YYYY-MM-DD"; "" when the text is none.
    std::string dayOfStored(std::string_view stored) const;
    // The first moment of a shop's day.
    std::chrono::system_clock::time_point startOf(Day day) const;
    // The stored times of the shop's days `from` to `to`, both included.
    StoredSpan span(Day from, Day to) const;
    // A stored time as the shop's clock read it: "31/03/2026 21:05"; "" when
    // the text is not a stored time.
    std::string shownTime(std::string_view stored) const;
    // The shop's day of a stored time as screens show it, "31/03/2026"; "".
    std::string shownDay(std::string_view stored) const;

private:
    const date::time_zone* zone_;
};

}  // namespace mervana::service
