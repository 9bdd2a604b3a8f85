#include "agent/platform/system.hpp"
#include "agent/platform/windows_command_line.hpp"
#include "agent/platform/windows_text.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <userenv.h>

#include <algorithm>
#include <cstdlib>

namespace mervana::platform {
namespace {

std::optional<std::string> envValue(const std::string& name) {
    const std::wstring wname = wide(name);
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (size == 0) {
        // Zero is both "not set" and "set to an empty value".
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(size, L'\0');
    size = GetEnvironmentVariableW(wname.c_str(), value.data(), size);
    value.resize(size);
    return narrow(value);
}

std::optional<std::string> home() {
    if (auto profile = envValue("USERPROFILE"); profile && !profile->empty()) return profile;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    wchar_t buffer[MAX_PATH];
    DWORD size = MAX_PATH;
    const BOOL ok = GetUserProfileDirectoryW(token, buffer, &size);
    CloseHandle(token);
    if (!ok || buffer[0] == L'\0') return std::nullopt;
    return narrow(buffer);
}

bool isRegularFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// cmd and rundll32 are taken from the system directory: a search would look
// in the agent's own and the current directory first, where anybody who can
// drop a file could put a program of the same name.
std::string systemProgram(const std::string& name) {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return name;
    return joinPath(narrow(std::wstring_view(dir, n)), name + ".exe");
}

bool spawn(const std::string& requested, const std::vector<std::string>& args) {
    const std::string program =
        (requested == "cmd" || requested == "rundll32") ? systemProgram(requested) : requested;
    const std::wstring application = wide(program);
    // CreateProcessW may write into the command line, so it gets its own copy.
    std::wstring commandLine = wide(windowsCommandLine(program, args));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // cmd only hands the address on to the default browser; without this
    // flag the GUI build would flash a console window for it.
    const DWORD flags = requested == "cmd" ? CREATE_NO_WINDOW : 0;
    // No handles are inherited: a browser holding the listening socket would
    // keep the port from a restarted agent.
    // A bare name (the system directory was not found) is left to Windows'
    // own search; a path is taken as it is, without any search.
    const bool isPath = program.find_first_of("\\/") != std::string::npos;
    if (!CreateProcessW(isPath ? application.c_str() : nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags,
                        nullptr, nullptr, &startup, &process))
        return false;
    // The browser is not watched.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Virus scanners, indexers and backup tools open files for a moment without
// letting others replace them; a sale must not be refused for that, so the
// replacement is tried again for about a tenth of a second.
bool replaceFile(const std::wstring& from, const std::wstring& to, DWORD flags) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
        const DWORD error = GetLastError();
        const bool busy =
            error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
        if (!busy || attempt == 10) return false;
        Sleep(10);
    }
}

}  // namespace

const System& realSystem() {
    static const System system{envValue, home, isRegularFile, spawn};
    return system;
}

std::string joinPath(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
    out += name;
    return out;
}

// Windows has no mode bits; files under the user's profile take its
// permissions, which only the user and administrators hold.
bool makeDirs(const std::string& path, unsigned /*mode*/) {
    if (path.empty()) return false;
    const std::wstring target = wide(path);
    // Every prefix that ends before a separator is tried in turn. Drive roots
    // ("C:") and the server part of "\\server\share" cannot be created and
    // simply fail; only the final check counts.
    for (std::size_t i = 1; i < target.size(); ++i)
        if (isSeparator(target[i]) && !isSeparator(target[i - 1]))
            CreateDirectoryW(target.substr(0, i).c_str(), nullptr);
    CreateDirectoryW(target.c_str(), nullptr);
    return isDirectory(target);
}

std::optional<std::string> randomBytes(std::size_t n) {
    std::string out(n, '\0');
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(n),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return std::nullopt;
    return out;
}

bool readFile(const std::string& path, std::string& out) {
    // Sharing delete lets the atomic write rename over a file being read.
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    out.clear();
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buf, sizeof buf, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        out.append(buf, got);
    }
    CloseHandle(file);
    return ok;
}

WriteResult writeFileAtomic(const std::string& path, std::string_view data, bool durable) {
    const std::wstring target = wide(path);
    const std::wstring tmp = target + L".tmp";
    HANDLE file = writeFailsAt(WriteStep::CreateTemporary)
                      ? INVALID_HANDLE_VALUE
                      : CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return WriteResult::Failed;
    bool ok = true;
    while (ok && !data.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        ok = WriteFile(file, data.data(), chunk, &written, nullptr) && written > 0;
        data.remove_prefix(written);
    }
    if (ok && durable) ok = FlushFileBuffers(file) && !writeFailsAt(WriteStep::FlushFile);
    ok = CloseHandle(file) && ok;
    // With write-through the call returns only once the rename is on the
    // disk, which is what flushing the directory does elsewhere.
    const DWORD moveFlags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
    if (!ok || writeFailsAt(WriteStep::Rename) || !replaceFile(tmp, target, moveFlags)) {
        DeleteFileW(tmp.c_str());
        return WriteResult::Failed;
    }
    if (durable && writeFailsAt(WriteStep::FlushDirectory)) return WriteResult::NotFlushed;
    return WriteResult::Written;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    return replaceFile(wide(from), wide(to), MOVEFILE_WRITE_THROUGH);
}

std::FILE* openAppendPrivate(const std::string& path) {
    return _wfopen(wide(path).c_str(), L"ab");
}

LocalTime localTime(std::time_t when) {
    LocalTime local{};
    localtime_s(&local.tm, &when);
    // Reading the local fields back as if they were UTC gives the offset,
    // daylight saving time included.
    std::tm copy = local.tm;
    local.utcOffsetSeconds = static_cast<long>(_mkgmtime(&copy) - when);
    return local;
}

// Windows has no SIGPIPE: writing to a closed socket returns an error.
void ignoreBrokenPipes() {}

namespace {
void (*endLast)() = nullptr;

// Runs on a thread of its own that Windows starts for the console event.
BOOL WINAPI endRequested(DWORD) {
    if (endLast) endLast();
    std::_Exit(0);
}
}  // namespace

void lowerThisThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

void onEndRequested(void (*last)()) {
    endLast = last;
    SetConsoleCtrlHandler(endRequested, TRUE);
}

}  // namespace mervana::platform
