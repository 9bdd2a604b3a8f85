// Start-up, the log, the second copy and the browser launch.
#include "agent/tests/support/agent_process.hpp"
#include "agent/tests/support/fake_upstream.hpp"
#include "common/testing/wait_until.hpp"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace mervana::testing {
namespace {

using namespace std::chrono_literals;

// A final newline adds no empty entry: "a\nb\n" gives two lines, while "a\n\nb" gives three. The
// size checks on the log rely on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        // On a last line without a newline, end is npos and the count is huge; substr cuts it down
        // to what is left.
        out.push_back(text.substr(start, end - start));
        // Has to come before the next step, where npos + 1 would wrap to 0 and start the loop
        // over.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// The browser is started without waiting for it, so its trace comes a little later.
std::string launchesOf(const AgentProcess& agent) {
    // The result is ignored on purpose of the callers' comparisons: after a timeout the text
    // returned is empty and does not match the address they expect.
    waitUntil([&] { return !agent.browserLaunches().empty(); }, 10s);
    return agent.browserLaunches();
}

// Ends with a space and goes in front of each pattern, because regex_match has to cover the whole
// line.
const std::string kStamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

// Queued sales are money: a queue file cut off in the middle of a sale is
// kept aside, the start-up log says where, and the whole sales before the cut
// are still pending.
TEST(Startup, KeepsADamagedQueueAsideAndSaysSoInTheLog) {
    FakeUpstream upstream;
    AgentProcess agent;
    // An output stream creates a file but not its directory, so the directory has to be there
    // before the queue is written.
    std::filesystem::create_directories(agent.dataFile(""));
    // Sale "a" is complete and sale "b" breaks off inside its path, which is why the log must
    // report exactly one recovered sale.
    const std::string damaged =
        R"([{"id":"a","path":"/vendas","body":"e30=","created_at":1,"attempts":0},{"id":"b","path":"/ven)";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // agent starts.
    std::ofstream(agent.dataFile("queue.json")) << damaged;
    ASSERT_TRUE(agent.start(upstream.url()));

    const auto log = lines(agent.readDataFile("startup.log"));
    ASSERT_EQ(log.size(), 3u);
    std::smatch aside;
    // The one group captures the path of the file set aside. The match points into log[1], so log
    // must stay unchanged while aside is in use.
    ASSERT_TRUE(std::regex_match(log[1], aside, std::regex(kStamp + R"(fila de vendas danificada guardada como )" +
                                                           R"((.*/queue\.json\.danificado-\d+); 1 venda\(s\) recuperada\(s\))")))
        << log[1];
    std::ifstream kept(aside[1].str());
    // The copy must equal the damaged text byte for byte, including the cut sale.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);
    EXPECT_NE(agent.get("/desktop/status").body.find(R"("pendentes":1)"), std::string::npos);
    EXPECT_NE(agent.readDataFile("queue.json").find(R"("id":"a")"), std::string::npos);
}

TEST(Startup, LogsStartAndOpensTheBrowserOnce) {
    FakeUpstream upstream;
    AgentProcess agent;
    ASSERT_TRUE(agent.start(upstream.url()));
    const auto log = lines(agent.readDataFile("startup.log"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        log[0], std::regex(kStamp + R"(INICIO versao desktop em \d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2}))")))
        << log[0];
    EXPECT_TRUE(std::regex_match(log[1], std::regex(kStamp + R"(Mervana Desktop iniciado em http://127\.0\.0\.1:48765/app/)")))
        << log[1];
    struct stat st{};
    ASSERT_EQ(::stat(agent.dataFile("startup.log").c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The whole trace is compared, so a second launch recorded by then would show up as an extra
    // line.
    EXPECT_EQ(launchesOf(agent), "http://127.0.0.1:48765/app/\n");
}

TEST(Startup, ASecondCopyOpensAWindowOnTheFirstAndLeaves) {
    FakeUpstream upstream;
    AgentProcess first;
    ASSERT_TRUE(first.start(upstream.url()));
    AgentProcess second;
    // The first copy is still running and holds the port. Finding it taken counts as a normal end,
    // hence exit code 0.
    EXPECT_EQ(second.runToExit(upstream.url()), 0);
    const auto log = lines(second.readDataFile("startup.log"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(std::regex_match(log[1], std::regex(kStamp + "porta ocupada ou indisponivel: .+"))) << log[1];
    EXPECT_EQ(launchesOf(second), "http://127.0.0.1:48765/app/\n");
    // The first copy must still answer, and its own trace must still hold a single launch.
    EXPECT_EQ(first.get("/desktop/status").status, 200);
    EXPECT_EQ(launchesOf(first), "http://127.0.0.1:48765/app/\n");
}

TEST(Startup, RefusesAPlainHttpServiceOutsideThisComputer) {
    AgentProcess agent;
    // No upstream is needed: the address is refused at start-up with exit code 1, and the last log
    // line names it.
    EXPECT_EQ(agent.runToExit("http://api.example.com"), 1);
    const auto log = lines(agent.readDataFile("startup.log"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("http://api.example.com"), std::string::npos) << log[1];
}

TEST(Startup, ClosesConnectionsThatSendNoHeadersWithinFiveSeconds) {
    FakeUpstream upstream;
    AgentProcess agent;
    ASSERT_TRUE(agent.start(upstream.url()));
    boost::asio::io_context context;
    boost::asio::ip::tcp::socket socket(context);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), kAgentPort});
    // An agent that never closes the connection fails the test after 30 s.
    const timeval deadline{30, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    const auto begin = std::chrono::steady_clock::now();
    char buf[16];
    boost::system::error_code ec;
    // Nothing was sent, so this read blocks until the agent closes. An orderly close arrives as
    // eof; a reset would give a different error.
    socket.read_some(boost::asio::buffer(buf), ec);
    EXPECT_EQ(ec, boost::asio::error::eof);
    // The lower bound shows that the limit closed the connection and not an immediate refusal. The
    // half second of slack allows for the clock here starting after the connection was made.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 4500ms);
}

}  // namespace
}  // namespace mervana::testing
