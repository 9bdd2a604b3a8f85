#pragma once
// The test authoriser (tests/fiscal/authoriser_standin.py) as a child
// process: HTTPS on 127.0.0.1 with a port of its own, trusting only the
// client certificates of the file it is given. A test scripts its next
// answers and reads what reached it; it is stopped with the object.

#include "common/testing/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <sys/types.h>
#include <vector>

namespace mervana::service::testing {

class AuthoriserStandin {
public:
    // Starts it and waits (with a deadline) until it says where it listens;
    // started() tells whether it did. A slow answer comes after
    // `slowSeconds`, past any time-out the tests give the client.
    explicit AuthoriserStandin(const std::string& clientCaFile, double slowSeconds = 60);
    ~AuthoriserStandin();
    AuthoriserStandin(const AuthoriserStandin&) = delete;
    AuthoriserStandin& operator=(const AuthoriserStandin&) = delete;

    bool started() const { return !url_.empty(); }
    // Why it did not start: its standard error.
    std::string problem() const;
    const std::string& url() const { return url_; }
    const std::string& caFile() const { return caFile_; }

    // Adds "<service> <behaviour> [code]" lines to its script (each used
    // once, by the next request of that service).
    void script(const std::vector<std::string>& lines);
    // What reached it, oldest first; with a service, that service's only.
    std::vector<nlohmann::json> requests(const std::string& service = {}) const;

private:
    mervana::testing::TempDir dir_;
    pid_t pid_ = -1;
    std::string url_;
    std::string caFile_;
};

// The output of a command run through the shell, and whether it succeeded.
struct CommandResult {
    int status = -1;
    std::string output;  // standard output and error together
};
CommandResult runCommand(const std::string& command);
std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& bytes);

}  // namespace mervana::service::testing
