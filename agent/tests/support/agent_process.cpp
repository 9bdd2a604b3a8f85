/*
 * Runs an agent executable as a child process with a controlled environment and talks to it over
 * loopback HTTP. spawn() does the launching for both ways of use: start() keeps the child in pid_
 * and polls until it serves, while runToExit() waits on a local pid and leaves pid_ alone. A
 * positive pid_ means there is a child still to be reaped; kill() and terminate() reap it and put
 * pid_ back to -1. A start that times out leaves pid_ set, so the destructor still ends that
 * child.
 */
#include "agent/tests/support/agent_process.hpp"

#include "agent/platform/system.hpp"
#include "common/testing/wait_until.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

extern char** environ;

namespace mervana::testing {

AgentProcess::AgentProcess(std::string executable) : executable_(std::move(executable)) {
    const std::string opener = bin_.file("xdg-open");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before anything can run it. It appends, so repeated launches add lines instead of replacing
    // the last one.
    std::ofstream(opener) << "#!/bin/sh\n{ echo \"$1\" >> \"" << bin_.file("launches") << "\"; } 2>/dev/null\n";
    ::chmod(opener.c_str(), 0755);
}

AgentProcess::~AgentProcess() { kill(); }

pid_t AgentProcess::spawn(const std::string& upstreamUrl) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Inherited values must go before ours are added: with two HOME entries, which one the
        // child sees would depend on its lookup. APPDATA is dropped without a replacement.
        if (entry.starts_with("HOME=") || entry.starts_with("PATH=") || entry.starts_with("APPDATA=") ||
            entry.starts_with("MERVANA_UPSTREAM_URL="))
            continue;
        env.push_back(entry);
    }
    const char* path = std::getenv("PATH");
    env.push_back("HOME=" + home_.path());
    // bin_ comes first so that xdg-open resolves to the recording script, while the rest of the
    // PATH still finds the ordinary tools.
    env.push_back("PATH=" + bin_.path() + ":" + (path ? path : "/usr/bin:/bin"));
    env.push_back("MERVANA_UPSTREAM_URL=" + upstreamUrl);
    // These pointers refer to the strings inside env, so env must be complete by now; a later
    // push_back could move them.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {executable_.data(), nullptr};
    // The agent must not inherit the test's sockets (a fake service's
    // listener would outlive the fake in the agent).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, executable_.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn reports failure through its return value, and pid means nothing then.
    return rc == 0 ? pid : -1;
}

namespace {
constexpr auto kStartDeadline = std::chrono::seconds(20);
const std::string kPortName = "127.0.0.1:" + std::to_string(kAgentPort);
}  // namespace

::testing::AssertionResult AgentProcess::start(const std::string& upstreamUrl) {
    // Whatever answers on the port now is not this agent: say so rather
    // than let the agent give way to it.
    if (send(kAgentPort, "GET", "/desktop/status", {{"Host", kPortName}}, {}, std::chrono::seconds(2)).status != 0)
        return ::testing::AssertionFailure() << "port " << kPortName
                                             << " is still busy before the agent starts: another agent, test or "
                                                "benchmark holds it";
    pid_ = spawn(upstreamUrl);
    if (pid_ < 0) return ::testing::AssertionFailure() << "could not run " << executable_;
    bool exited = false;
    // Our own log must say it serves: another agent left on the port would
    // answer the status request too.
    const bool serving = waitUntil(
        [&] {
            // The log is read first, so no status request goes out until this agent has written
            // that it started.
            if (readDataFile("startup.log").find("iniciado") != std::string::npos &&
                get("/desktop/status").status == 200)
                return true;
            int status;
            // WNOHANG gives 0 while the child runs and its pid once it has ended. Returning true
            // then cuts the 20-second wait short, which is why the result is checked together with
            // exited.
            exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
            return exited;
        },
        kStartDeadline);
    if (serving && !exited) return ::testing::AssertionSuccess();
    const std::string log = readDataFile("startup.log");
    // The poll above has already reaped the child, and its pid may be reused; keeping it would let
    // kill() signal a stranger.
    if (exited) pid_ = -1;
    auto failure = ::testing::AssertionFailure();
    // Tested before exited, because an agent that lost the port may have ended as well and the
    // port is the more useful cause.
    if (log.find("porta ocupada") != std::string::npos)
        failure << "port " << kPortName << " is still busy: the agent could not take it. ";
    else if (exited)
        failure << "the agent ended before serving. ";
    else
        failure << "the agent did not serve on " << kPortName << " within "
                << std::chrono::seconds(kStartDeadline).count() << " s. ";
    return failure << "Its startup.log:\n" << log;
}

int AgentProcess::runToExit(const std::string& upstreamUrl) {
    const pid_t pid = spawn(upstreamUrl);
    int status = 0;
    // Blocks with no deadline. A failed launch, a failed wait and a death by signal all come back
    // as -1.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void AgentProcess::kill() {
    // Makes a repeated call harmless, and keeps -1 away from ::kill, where it would address every
    // process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int AgentProcess::terminate() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // An agent that dies of the signal instead of exiting by itself gives -1, the same as having
    // no child.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Answer AgentProcess::request(const std::string& method, const std::string& target,
                             http::Headers headers, const std::string& body) {
    // A Host given by the caller is left alone, so a test can send a different one.
    if (!http::firstValue(headers, "Host")) headers.insert(headers.begin(), {"Host", "127.0.0.1:48765"});
    return send(kAgentPort, method, target, headers, body);
}

Answer AgentProcess::get(const std::string& target, http::Headers headers) {
    return request("GET", target, std::move(headers));
}

std::string AgentProcess::readDataFile(const std::string& name) const {
    std::string text;
    platform::readFile(dataFile(name), text);
    return text;
}

std::string AgentProcess::cacheFileWith(const std::string& key) const {
    std::string text;
    // The quotes and colon make the match exact: looking for GET /me does not stop at "GET
    // /me/permissoes":.
    const std::string member = "\"" + key + "\":";
    // The predicate assigns text, so the caller gets the very snapshot in which the key was found,
    // not a later read.
    if (waitUntil([&] { return (text = readDataFile("cache.json")).find(member) != std::string::npos; },
                  std::chrono::seconds(10)))
        return text;
    return {};
}

std::string AgentProcess::browserLaunches() const {
    std::string text;
    platform::readFile(bin_.file("launches"), text);
    return text;
}

}  // namespace mervana::testing
