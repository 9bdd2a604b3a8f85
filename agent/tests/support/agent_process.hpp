#pragma once
// Runs a real agent executable with its own home directory, upstream URL and
// a PATH whose xdg-open only records the address it was asked to open.

#include "common/testing/build_paths.hpp"
#include "common/testing/temp_dir.hpp"
#include "common/testing/http_test_client.hpp"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <map>
#include <string>

namespace mervana::testing {

inline constexpr std::uint16_t kAgentPort = 48765;

class AgentProcess {
public:
    explicit AgentProcess(std::string executable = built::kDesktopExe);
    ~AgentProcess();

    // Starts the agent and waits until it answers. A failure says why, and
    // names the agent's port when something else still holds it.
    ::testing::AssertionResult start(const std::string& upstreamUrl);
    // Starts it without waiting and returns its exit status.
    int runToExit(const std::string& upstreamUrl);
    void kill();
    // Asks the agent to end (SIGTERM) and returns its exit status.
    int terminate();

    // A request with the Host header the agent expects.
    Answer get(const std::string& target, http::Headers headers = {});
    Answer request(const std::string& method, const std::string& target, http::Headers headers = {},
                   const std::string& body = {});

    std::string dataFile(const std::string& name) const { return home_.file(".mervana/" + name); }
    std::string readDataFile(const std::string& name) const;
    // cache.json once it holds the cache key (plain ASCII), or "" after a
    // deadline. The file follows the cache a moment after each change, from
    // one snapshot: holding a key read last, it holds everything before it.
    std::string cacheFileWith(const std::string& key) const;
    // Addresses the fake xdg-open was called with, one per line.
    std::string browserLaunches() const;
    const TempDir& home() const { return home_; }

private:
    pid_t spawn(const std::string& upstreamUrl);

    std::string executable_;
    TempDir home_;
    TempDir bin_;
    pid_t pid_ = -1;
};

}  // namespace mervana::testing
