#pragma once
// The agent's view of the operating system. The logic takes these calls as a
// value so that tests can hand it a fake machine and the Windows build can
// swap the implementation without touching the logic.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervana::platform {

struct System {
    // The variable's value, or nothing when it is not set.
    std::function<std::optional<std::string>(const std::string& name)> getEnv;
    // The user's home directory, or nothing when it cannot be determined.
    std::function<std::optional<std::string>()> homeDir;
    // Whether a regular file exists at the path.
    std::function<bool(const std::string& path)> fileExists;
    // Starts a program without waiting for it; false when it cannot be started.
    std::function<bool(const std::string& program, const std::vector<std::string>& args)> startProcess;
};

const System& realSystem();

std::string joinPath(std::string_view dir, std::string_view name);

// Creates the directory and its missing parents with the given mode.
bool makeDirs(const std::string& path, unsigned mode);

// n bytes from the system's cryptographic random source.
std::optional<std::string> randomBytes(std::size_t n);

bool readFile(const std::string& path, std::string& out);

// How far a write got. Once the new file has been renamed into place it is
// the file, whatever happens next: a caller must not act as if the old one
// were still there.
enum class WriteResult {
    Failed,      // the file is still the old one (or missing)
    NotFlushed,  // the new file is in place, but the disk did not confirm the rename
    Written,     // in place and, when durable was asked, on the disk
};

// Writes data to path + ".tmp" (mode 0600), then renames it over path, so the
// file is either the old one or the new one whole. With durable, the data
// and the rename are flushed to the disk before returning.
WriteResult writeFileAtomic(const std::string& path, std::string_view data, bool durable);

// The steps of writeFileAtomic at which a test can make it fail, to see what
// its caller does with each outcome. Never set outside tests.
enum class WriteStep { None, CreateTemporary, FlushFile, Rename, FlushDirectory };
// From now on every writeFileAtomic fails at this step (None: none does).
void failWritesAt(WriteStep step);
// Whether writes are to fail at this step now.
bool writeFailsAt(WriteStep step);

// Renames from to to, never over an existing file; false when to exists or
// the rename fails.
bool renameNoReplace(const std::string& from, const std::string& to);

// Opens a file for appending with mode 0600 (created when missing).
std::FILE* openAppendPrivate(const std::string& path);

struct LocalTime {
    std::tm tm;
    long utcOffsetSeconds;
};
LocalTime localTime(std::time_t when);

// A peer that closes its connection early must not end the process.
void ignoreBrokenPipes();

// Lets the calling thread yield the processor to every ordinary one: for
// background work that no request waits for.
void lowerThisThreadPriority();

// When the process is asked to end (Ctrl+C, SIGTERM, a closed console
// window), runs last and then ends the process with status 0. Called before
// the process starts any other thread, so that the request reaches the one
// that waits for it.
void onEndRequested(void (*last)());

std::int64_t unixSeconds();
std::int64_t unixNanoseconds();

}  // namespace mervana::platform
