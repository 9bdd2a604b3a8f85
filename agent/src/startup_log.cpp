/*
 * Formats local timestamps and writes log lines to a shared file pointer, or to standard error
 * while that pointer is null. One mutex guards both the pointer and the write, so lines from
 * several threads stay whole and close cannot take the file away in the middle of one.
 */
#include "agent/src/startup_log.hpp"

#include "agent/platform/system.hpp"

#include <cstdio>
#include <mutex>

namespace mervana::agent::log {
namespace {
std::mutex mu;
std::FILE* file = nullptr;
}  // namespace

bool open(const std::string& path) {
    std::FILE* f = platform::openAppendPrivate(path);
    if (!f) return false;
    std::lock_guard lock(mu);
    file = f;
    return true;
}

void close() {
    std::lock_guard lock(mu);
    if (file) std::fclose(file);
    file = nullptr;
}

std::string prefix(const std::tm& t) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string rfc3339(std::time_t when) {
    const auto local = platform::localTime(when);
    const std::tm& t = local.tm;
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &t);
    std::string out = buf;
    long offset = local.utcOffsetSeconds;
    if (offset == 0) return out + "Z";
    // The sign is taken before the offset is made positive: -12600 gives '-', then 12600 / 3600 =
    // 3 and 3600 % 3600 style remainders of 1800 / 60 = 30, so "-03:30".
    const char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, offset / 3600, (offset % 3600) / 60);
    return out + buf;
}

void line(std::string_view message) {
    std::string text = prefix(platform::localTime(std::time(nullptr)).tm);
    text.append(message);
    text += '\n';
    std::lock_guard lock(mu);
    std::FILE* out = file ? file : stderr;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

}  // namespace mervana::agent::log
