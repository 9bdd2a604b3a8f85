/*
 * Runs a Python HTTPS server as a child process and exchanges everything with it through files in
 * a temporary directory. The constructor spawns it and polls its redirected standard output for
 * one JSON line, which supplies the address and the CA file. Tests then append answers to the
 * script file and read back the requests the server logged. A failed start throws nothing: the
 * address stays empty, so callers check started() first and find the cause in problem(). The file
 * and shell helpers also serve tests directly.
 */
#include "service/tests/support/authoriser_standin.hpp"

#include "common/testing/build_paths.hpp"
#include "common/testing/wait_until.hpp"

#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mervana::service::testing {

using mervana::testing::waitUntil;
namespace built = mervana::testing::built;

// A file that cannot be opened gives an empty string. The start-up poll and requests() rely on
// this while the child has not yet created its files.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // -1 stands for a shell that could not be started or did not exit normally.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

AuthoriserStandin::AuthoriserStandin(const std::string& clientCaFile, double slowSeconds) {
    const std::string script = built::kAuthoriserStandin;
    const std::string schemas = built::kNfeSchemaDir;
    const std::string slow = std::to_string(slowSeconds);
    std::vector<std::string> args = {"python3",   script,  "--dir",           dir_.path(), "--client-ca",
                                     clientCaFile, "--schemas", schemas, "--slow-seconds", slow};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the spawn.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, dir_.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Closes descriptors 3 and up in the child, so it does not hold the test's sockets or files
    // open.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        return;
    }
    // It prints one JSON line once it listens; an end before that is a failure.
    bool ended = false;
    waitUntil(
        [&] {
            if (readWholeFile(dir_.file("stdout")).find('\n') != std::string::npos) return true;
            // Seeing the end this way also reaps the child, so pid_ is cleared below and the
            // destructor cannot signal a reused process id.
            ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
            return ended;
        },
        std::chrono::seconds(30));
    if (ended) pid_ = -1;
    const std::string line = readWholeFile(dir_.file("stdout"));
    if (line.find('\n') == std::string::npos) return;
    const auto said = nlohmann::json::parse(line, nullptr, false);
    if (!said.is_object()) return;
    url_ = said.value("url", "");
    caFile_ = said.value("ca_file", "");
    if (!caFile_.empty() && caFile_.front() != '/') caFile_ = dir_.file(caFile_);
}

AuthoriserStandin::~AuthoriserStandin() {
    // The check matters because kill with -1 would signal every process it may reach. The members
    // are destroyed after this body, so the child is gone before its directory.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string AuthoriserStandin::problem() const { return readWholeFile(dir_.file("stderr")); }

void AuthoriserStandin::script(const std::vector<std::string>& lines) {
    std::ofstream out(dir_.file("script"), std::ios::app);
    for (const auto& line : lines) out << line << "\n";
}

std::vector<nlohmann::json> AuthoriserStandin::requests(const std::string& service) const {
    std::vector<nlohmann::json> out;
    std::istringstream lines(readWholeFile(dir_.file("requests.jsonl")));
    for (std::string line; std::getline(lines, line);) {
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_object()) continue;
        // For an entry without a service, the lookup inserts null, which fails is_string and is
        // skipped when filtering.
        if (service.empty() || (entry["service"].is_string() && entry["service"] == service))
            out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace mervana::service::testing
