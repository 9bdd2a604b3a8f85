/*
 * Turns a point of sale's ISO time into a UTC time point, or nullopt when any part is malformed.
 */
#include "service/src/sales/sale_time.hpp"

#include "service/src/db/sql.hpp"

#include <string>

namespace mervana::service {

std::optional<std::chrono::system_clock::time_point> parseIsoTime(std::string_view text) {
    // Nineteen characters of date and time plus at least one for the zone, so text[19] below
    // exists.
    if (text.size() < 20) return std::nullopt;
    auto base = parseStoredTime(text.substr(0, 19));
    if (!base) return std::nullopt;
    std::size_t at = 19;
    if (text[at] == '.') {
        const std::size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        // The fraction is only checked, then dropped: the result keeps whole seconds.
        if (at == start || at - start > 9) return std::nullopt;
    }
    const auto zone = text.substr(at);
    if (zone == "Z") return base;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const auto digit = [&](std::size_t i) { return zone[i] >= '0' && zone[i] <= '9'; };
    if (!digit(1) || !digit(2) || !digit(4) || !digit(5)) return std::nullopt;
    const int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
    const int minutes = (zone[4] - '0') * 10 + (zone[5] - '0');
    if (hours > 14 || minutes > 59) return std::nullopt;
    // "00:31:05-03:00" gives 180 minutes, added back to reach 03:31:05 UTC.
    const auto offset = std::chrono::minutes(hours * 60 + minutes);
    // Local time minus its offset is UTC.
    return zone[0] == '+' ? *base - offset : *base + offset;
}

}  // namespace mervana::service
