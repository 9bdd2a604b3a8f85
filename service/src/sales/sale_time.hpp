#pragma once
// When a sale was made, as the point of sale writes it (`feita_em`, an ISO
// 8601 time such as "2026-12-16T00:31:05.123Z"), for sales that reach the
// service late from a queue.

#include <chrono>
#include <optional>
#include <string_view>

namespace mervana::service {

// "YYYY-MM-DDTHH:MM:SS", an optional fraction of a second, then "Z" or an
// offset "+HH:MM"/"-HH:MM"; nullopt for anything else (a time without a zone
// would be read in an unknown one).
std::optional<std::chrono::system_clock::time_point> parseIsoTime(std::string_view text);

}  // namespace mervana::service
