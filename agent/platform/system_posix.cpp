#include "agent/platform/system.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace mervana::platform {
namespace {

std::optional<std::string> envValue(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> home() {
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
    return std::nullopt;
}

bool isRegularFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Searches PATH like a shell would; posix_spawnp does the same, but knowing
// beforehand lets a missing program count as "cannot be started".
bool onPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        const auto dir = rest.substr(0, colon);
        const std::string candidate = joinPath(dir.empty() ? "." : dir, program);
        if (isRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

bool spawn(const std::string& requested, const std::vector<std::string>& requestedArgs) {
    // The launcher speaks Windows: "cmd /c start" and "rundll32
    // url.dll,FileProtocolHandler" both mean "open this address with the
    // default browser", which here is xdg-open's job.
    std::string program = requested;
    std::vector<std::string> args = requestedArgs;
    if ((program == "cmd" || program == "rundll32") && !args.empty()) {
        program = "xdg-open";
        args = {requestedArgs.back()};
    }
    if (!onPath(program)) return false;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The browser must not inherit the agent's sockets: a browser holding
    // the listening socket would keep the port from a restarted agent.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // The browser is not watched, but its process entry is collected so that
    // it does not linger after it exits.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace

const System& realSystem() {
    static const System system{envValue, home, isRegularFile, spawn};
    return system;
}

std::string joinPath(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

bool makeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> randomBytes(std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::getrandom(out.data() + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<std::size_t>(r);
    }
    return out;
}

bool readFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r == 0) break;
        if (r < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        out.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
    return ok;
}

namespace {
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t w = ::write(fd, data.data(), data.size());
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
}

std::string parentDir(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
}  // namespace

WriteResult writeFileAtomic(const std::string& path, std::string_view data, bool durable) {
    const std::string tmp = path + ".tmp";
    const int fd = writeFailsAt(WriteStep::CreateTemporary)
                       ? -1
                       : ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return WriteResult::Failed;
    ::fchmod(fd, 0600);  // an older .tmp may have had another mode
    bool ok = writeAll(fd, data);
    if (ok && durable) ok = ::fsync(fd) == 0 && !writeFailsAt(WriteStep::FlushFile);
    ok = (::close(fd) == 0) && ok;
    if (!ok || writeFailsAt(WriteStep::Rename) || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return WriteResult::Failed;
    }
    if (!durable) return WriteResult::Written;
    // From here on the new file is the file: a failed flush of the directory
    // only means a power cut might still bring the old one back.
    const int dfd = writeFailsAt(WriteStep::FlushDirectory)
                        ? -1
                        : ::open(parentDir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return WriteResult::NotFlushed;
    ok = ::fsync(dfd) == 0;
    ::close(dfd);
    return ok ? WriteResult::Written : WriteResult::NotFlushed;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
    // A hard link fails when the name is taken, so nothing is ever replaced.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

std::FILE* openAppendPrivate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "a");
    if (!f) ::close(fd);
    return f;
}

LocalTime localTime(std::time_t when) {
    LocalTime local{};
    localtime_r(&when, &local.tm);
    local.utcOffsetSeconds = local.tm.tm_gmtoff;
    return local;
}

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

void lowerThisThreadPriority() {
    // On Linux a thread's nice value is its own.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

void onEndRequested(void (*last)()) {
    // Blocked here, inherited by every later thread, and taken by one thread
    // that waits for them, so that last runs as ordinary code, not inside a
    // signal handler.
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    if (pthread_sigmask(SIG_BLOCK, &ending, nullptr) != 0) return;
    std::thread([ending, last] {
        int signal = 0;
        while (sigwait(&ending, &signal) != 0) {}
        last();
        std::_Exit(0);
    }).detach();
}

}  // namespace mervana::platform
