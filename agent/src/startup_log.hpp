#pragma once
// The process-wide logger: startup.log in the data directory when it can be
// opened, standard error otherwise. Each line starts with the local date and
// time as "2006/01/02 15:04:05".

#include <ctime>
#include <string>
#include <string_view>

namespace mervana::agent::log {

// Opens the log file for appending (mode 0600); false leaves standard error.
bool open(const std::string& path);
void close();
void line(std::string_view message);

// "2006/01/02 15:04:05 " for the given local time.
std::string prefix(const std::tm& local);
// The RFC 3339 form with seconds and zone offset, "Z" for a zero offset.
std::string rfc3339(std::time_t when);

}  // namespace mervana::agent::log
