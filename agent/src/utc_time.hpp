#pragma once
// Moments written as a browser's new Date().toISOString() writes them, so
// that the agent and the web client stamp sales alike.

#include <cstdint>
#include <string>

namespace mervana::agent {

// "2026-12-16T00:31:05.123Z" for that many milliseconds since 1970 (UTC).
std::string isoUtc(std::int64_t unixMilliseconds);
// The current moment in that form.
std::string isoUtcNow();

}  // namespace mervana::agent
