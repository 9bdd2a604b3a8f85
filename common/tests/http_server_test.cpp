#include "common/http_server.hpp"
#include "common/testing/http_test_client.hpp"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace mervana::http {
namespace {

using namespace std::chrono_literals;

// A server on a free port that echoes what its handler saw.
class ServerTest : public ::testing::Test {
protected:
    void start(ServerOptions options = {}) {
        std::string error;
        listener_ = Listener::bind("127.0.0.1", 0, error);
        ASSERT_TRUE(listener_) << error;
        thread_ = std::thread([this, options] {
            listener_->serve(
                [this](const Request& req, Response& res) {
                    seen_ = req;
                    res.headers.emplace_back("Content-Type", "text/plain");
                    res.headers.emplace_back("X-Repeat", "1");
                    res.headers.emplace_back("X-Repeat", "2");
                    res.body = req.method + " " + req.target + " " + std::to_string(req.body.size());
                },
                options);
        });
    }
    void TearDown() override {
        if (listener_) listener_->close();
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return listener_->port(); }

    std::unique_ptr<Listener> listener_;
    std::thread thread_;
    Request seen_;
};

TEST_F(ServerTest, KeepsRawTargetsAndRepeatedHeaders) {
    start();
    const auto answer = testing::send(port(), "GET", "/a%20b/../c?x=%2F&y",
                                      {{"Host", "h"}, {"x-dup", "one"}, {"X-Dup", "two"}});
    ASSERT_EQ(answer.status, 200) << answer.error;
    EXPECT_EQ(answer.body, "GET /a%20b/../c?x=%2F&y 0");
    EXPECT_EQ(allValues(seen_.headers, "X-Dup"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(allValues(answer.headers, "X-Repeat"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(ServerTest, RefusesBodiesOverTheLimit) {
    ServerOptions options;
    options.bodyLimit = 1000;
    options.bodyTooLarge = [] { return jsonDetail(413, "grande demais"); };
    start(options);
    EXPECT_EQ(testing::send(port(), "POST", "/x", {{"Host", "h"}}, std::string(1000, 'a')).body,
              "POST /x 1000");
    const auto answer = testing::send(port(), "POST", "/x", {{"Host", "h"}}, std::string(1001, 'a'));
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(answer.body, R"({"detail":"grande demais"})");
}

TEST_F(ServerTest, AnswersExpectContinueAndServesKeptAliveRequests) {
    start();
    const std::string two =
        "POST /one HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc"
        "GET /two HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
    boost::asio::io_context context;
    boost::asio::ip::tcp::socket socket(context);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port()});
    boost::asio::write(socket, boost::asio::buffer(two));
    std::string all;
    boost::system::error_code ec;
    char buf[4096];
    while (!ec) {
        const auto n = socket.read_some(boost::asio::buffer(buf), ec);
        all.append(buf, n);
    }
    EXPECT_TRUE(all.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK")) << all;
    EXPECT_NE(all.find("POST /one 3"), std::string::npos) << all;
    EXPECT_NE(all.find("GET /two 0"), std::string::npos) << all;
}

TEST_F(ServerTest, ClosesConnectionsThatSendNoHeadersInTime) {
    ServerOptions options;
    options.readHeaderTimeout = 300ms;
    start(options);
    boost::asio::io_context context;
    boost::asio::ip::tcp::socket socket(context);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port()});
    boost::asio::write(socket, boost::asio::buffer(std::string("GET / HTTP/1.1\r\nHost: h\r\n")));
    char buf[16];
    boost::system::error_code ec;
    socket.read_some(boost::asio::buffer(buf), ec);  // blocks until the server gives up
    EXPECT_EQ(ec, boost::asio::error::eof);
}

TEST_F(ServerTest, AnswersHeadWithoutBodyAndMalformedRequestsWith400) {
    start();
    const auto head = testing::sendRaw(port(), "HEAD /h HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), "9");
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(testing::sendRaw(port(), "NOT HTTP AT ALL\r\n\r\n").status, 400);
}

TEST(Listener, ReportsAPortInUse) {
    std::string error;
    auto first = Listener::bind("127.0.0.1", 0, error);
    ASSERT_TRUE(first);
    auto second = Listener::bind("127.0.0.1", first->port(), error);
    EXPECT_FALSE(second);
    EXPECT_NE(error.find("bind"), std::string::npos) << error;
}

}  // namespace
}  // namespace mervana::http
