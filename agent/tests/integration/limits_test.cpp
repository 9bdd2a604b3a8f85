// Time-outs, body limits and transport headers of the upstream exchange;
// the local server's own limits.
#include "agent/tests/support/agent_process.hpp"
#include "agent/tests/support/fake_upstream.hpp"

#include <boost/asio.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <thread>
#include <vector>

namespace mervana::testing {
namespace {

using namespace std::chrono_literals;

// With this unit, 8 * MiB is 8,388,608 bytes and 16 * MiB is 16,777,216.
constexpr std::size_t MiB = 1 << 20;

// Sleeps before the handler returns, so the whole answer is late, its head included; the stalled
// body is tried apart below.
void answerSlowly(FakeUpstream& upstream, std::chrono::milliseconds delay) {
    upstream.setHandler([delay](const http::Request&, http::Response& res) {
        std::this_thread::sleep_for(delay);
        res.body = "late";
    });
}

TEST(UpstreamTimeout, DesktopGivesUpAfterTwoSecondsConsoleWaitsSeven) {
    FakeUpstream upstream;
    // 2500 ms lies between the two limits: half a second past the desktop's 2 s and well short of
    // the console's 7 s, so one service tells both variants apart.
    answerSlowly(upstream, 2500ms);
    {
        // The inner block destroys the desktop agent before the console one starts, so the two are
        // not up together.
        AgentProcess desktop(built::kDesktopExe);
        ASSERT_TRUE(desktop.start(upstream.url()));
        EXPECT_EQ(desktop.get("/slow").status, 503);
    }
    AgentProcess console(built::kConsoleExe);
    ASSERT_TRUE(console.start(upstream.url()));
    const auto answer = console.get("/slow");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "late");
    // The page names its variant, which shows that the agent that waited really was the console
    // one.
    EXPECT_NE(console.get("/app/").body.find("content=\"console\""), std::string::npos);
}

TEST(UpstreamTimeout, CountsTheBodyInTheTimeLimit) {
    // The head comes at once and promises 2 bytes; they follow only after 2500 ms. A limit that
    // stopped counting at the head would let this answer through as a 200.
    RawUpstream stalled("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n",
                        2500ms, "[]");
    AgentProcess agent;
    ASSERT_TRUE(agent.start(stalled.url()));
    EXPECT_EQ(agent.get("/produtos").status, 503);
    EXPECT_EQ(agent.readDataFile("cache.json"), "");
}

TEST(TransportHeaders, AreNotRelayed) {
    // The body is one chunk of 5 bytes, and the closing "0" chunk follows as a separate piece. The
    // agent has to undo the chunking, so the browser gets "[1,2]" with a Content-Length of 5.
    RawUpstream chunked(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
        "Connection: keep-alive\r\nKeep-Alive: timeout=5\r\nX-Kept: 1\r\n\r\n5\r\n[1,2]\r\n",
        0ms, "0\r\n\r\n");
    AgentProcess agent;
    ASSERT_TRUE(agent.start(chunked.url()));
    const auto answer = agent.get("/lista");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "[1,2]");
    // An ordinary header beside the transport ones must survive, or dropping every header would
    // pass too.
    EXPECT_EQ(answer.header("X-Kept"), "1");
    EXPECT_FALSE(answer.has("Transfer-Encoding"));
    EXPECT_FALSE(answer.has("Keep-Alive"));
    EXPECT_EQ(answer.header("Content-Length"), "5");
}

class BodyLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        upstream_.setHandler([](const http::Request& req, http::Response& res) {
            // The query is the size of the answer: /bytes?2 gives "bb". stoul throws on anything
            // but a number, so each request to this service needs a numeric query.
            const auto [path, query] = http::splitTarget(req.target);
            // Declared as JSON, the only kind of answer the cache keeps.
            res.headers = {{"Content-Type", "application/json"}};
            res.body = std::string(std::stoul(std::string(query)), 'b');
        });
        ASSERT_TRUE(agent_.start(upstream_.url()));
    }
    FakeUpstream upstream_;
    // The console variant waits 7 s for the service instead of 2 s: room for
    // 16 MiB to cross under the sanitizers while other tests share the cores.
    AgentProcess agent_{built::kConsoleExe};
};

TEST_F(BodyLimitTest, CachesAnswersUpTo8MiBAndRelaysUpTo16MiB) {
    // Both limits include their own value: 8 MiB exactly is cached, one byte more is relayed but
    // not cached, and 16 MiB exactly is still relayed.
    const struct { std::size_t size; bool cached; } cases[] = {
        {8 * MiB, true}, {8 * MiB + 1, false}, {16 * MiB, false},
    };
    for (const auto& c : cases) {
        const std::string target = "/bytes?" + std::to_string(c.size);
        const auto answer = agent_.get(target);
        EXPECT_EQ(answer.status, 200) << c.size;
        EXPECT_EQ(answer.body.size(), c.size);
    }
    // Read last: once the file holds it, it holds every read before it.
    EXPECT_EQ(agent_.get("/bytes?2").status, 200);
    const auto cache = nlohmann::json::parse(agent_.cacheFileWith("GET /bytes?2"), nullptr, false);
    for (const auto& c : cases) EXPECT_EQ(cache.contains("GET /bytes?" + std::to_string(c.size)), c.cached) << c.size;
}

TEST_F(BodyLimitTest, AnswersOverTheLimitAreABadGatewayNotACutSuccess) {
    // One byte over, 16,777,217: the browser must get an error, since a 200 with the first 16 MiB
    // would look complete.
    const auto answer = agent_.get("/bytes?" + std::to_string(16 * MiB + 1));
    EXPECT_EQ(answer.status, 502);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    EXPECT_TRUE(answer.body.starts_with("{\"detail\":\""));
}

TEST_F(BodyLimitTest, RequestBodiesOverTheLimitAreRefusedNotForwarded) {
    // The service answers /bytes?0 with an empty body, so the size of the request is the only
    // thing tried. Exactly 16 MiB passes.
    EXPECT_EQ(agent_.request("POST", "/bytes?0", {}, std::string(16 * MiB, 'r')).status, 200);
    const auto answer = agent_.request("POST", "/bytes?0", {}, std::string(16 * MiB + 1, 'r'));
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    // Only the first request arrived; the one answered 413 never reached the service.
    EXPECT_EQ(upstream_.received().size(), 1u);
}

TEST(LocalServer, KeepsAnsweringPastOversizedHeadersAndStalledBodies) {
    FakeUpstream upstream;
    AgentProcess agent;
    ASSERT_TRUE(agent.start(upstream.url()));
    // The value alone is 65,535 bytes; with its name and line end the header passes 65,536.
    const auto tooLarge = agent.get("/app/", {{"X", std::string(65535, 'a')}});
    EXPECT_EQ(tooLarge.status, 431);
    EXPECT_EQ(tooLarge.header("Content-Type"), "application/json");

    // More bodies that never finish than the agent serves at once (and than
    // a 1,024-descriptor limit held before): the longest stalled give way.
    namespace asio = boost::asio;
    // Declared before the sockets, so it is destroyed after them, as asio requires.
    asio::io_context context;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> stalled;
    for (int i = 0; i < 260; ++i) {
        auto socket = std::make_unique<asio::ip::tcp::socket>(context);
        socket->connect({asio::ip::make_address("127.0.0.1"), kAgentPort});
        // Promises 1,000 bytes and sends 3, which leaves the agent waiting for 997 that never
        // come.
        asio::write(*socket, asio::buffer(std::string(
            "POST /vendas HTTP/1.1\r\nHost: 127.0.0.1:48765\r\nContent-Length: 1000\r\n\r\nabc")));
        // Kept in the vector so that the connection stays open; a socket destroyed at the end of
        // the round would close it and stall nothing.
        stalled.push_back(std::move(socket));
    }
    // Answered at all, within the exchange's deadline, is what counts here.
    const auto answer = send(kAgentPort, "GET", "/app/", {{"Host", "127.0.0.1:48765"}}, {}, 10s);
    EXPECT_EQ(answer.status, 200) << answer.error;
}

}  // namespace
}  // namespace mervana::testing
