/*
 * Runs a real server on a loopback port and checks its limits, time-outs and recovery from
 * outside. ServerTest binds a listener, serves it on a thread of its own and echoes requests; the
 * tests then speak to it through the testing helpers, a plain socket or RawClient, which can stop
 * halfway and notice a close. Handler and test share seen_ and handled_, and served_ tells when
 * serve() has returned. Tests set their options before start(), and TearDown closes the listener
 * before it joins the thread.
 */
#include "common/http_server.hpp"
#include "common/testing/http_test_client.hpp"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mervana::http {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// A raw connection to the server under test; no wait on it is unbounded.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) {
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    }
    void write(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }

    // When the limit passes, bytes still holds what had arrived by then and closed stays false, as
    // it does when the wanted text was found.
    struct Read {
        std::string bytes;
        bool closed = false;  // the server closed (or reset) the connection in time
    };
    // Reads until the server closes the connection or `limit` passes.
    Read readUntilClosed(std::chrono::milliseconds limit) { return readWhile(limit, [](const std::string&) { return true; }); }
    // Reads until `bytes` ends with `suffix`, the connection closes or `limit` passes.
    Read readUntil(const std::string& suffix, std::chrono::milliseconds limit) {
        // The check runs after each chunk on everything read so far, so a suffix split over two
        // reads is found. Bytes that follow the suffix in the same chunk hide it, so it must be
        // the last thing the server sends before it pauses.
        return readWhile(limit, [&](const std::string& got) { return !got.ends_with(suffix); });
    }

private:
    // Each completed read starts the next one, and run_for bounds the whole chain, not a single
    // read. The handler refers to locals of this call, so no read may be left pending on return.
    Read readWhile(std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& more) {
        Read result;
        bool finished = false;
        char buf[4096];
        std::function<void(boost::system::error_code, std::size_t)> onRead =
            [&](boost::system::error_code ec, std::size_t n) {
                result.bytes.append(buf, n);
                if (ec) {
                    finished = true;
                    // operation_aborted comes from the cancel below, when time ran out; another
                    // error, such as end of file or a reset, means the connection ended.
                    result.closed = ec != asio::error::operation_aborted;
                } else if (!more(result.bytes)) {
                    finished = true;
                } else {
                    socket_.async_read_some(asio::buffer(buf), onRead);
                }
            };
        socket_.async_read_some(asio::buffer(buf), onRead);
        // A context that ran out of work stays stopped and would run nothing; a second read on the
        // same client needs this restart.
        context_.restart();
        context_.run_for(limit);
        if (!finished) {
            boost::system::error_code ignored;
            // The pending read still points at buf and onRead. Cancelling it and running the
            // context once more lets it finish before they go out of scope.
            socket_.cancel(ignored);
            context_.restart();
            context_.run();
        }
        return result;
    }

    asio::io_context context_;
    asio::ip::tcp::socket socket_{context_};
};

std::string headerOf(std::size_t size) { return std::string(size, 'a'); }

// A server on a free port that echoes what its handler saw.
class ServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, which port() then reports. The thread takes its
    // own copy of options because it outlives this call.
    void start(ServerOptions options = {}) {
        std::string error;
        listener_ = Listener::bind("127.0.0.1", 0, error);
        ASSERT_TRUE(listener_) << error;
        thread_ = std::thread([this, options] {
            listener_->serve(
                [this](const Request& req, Response& res) {
                    if (req.target == "/throw") throw std::runtime_error("handler failed");
                    // An int is no std::exception, so a catch of that type alone would let it
                    // through.
                    if (req.target == "/throw-int") throw 42;
                    // Beast cannot hold a header line of 64 KiB or more.
                    if (req.target == "/huge-answer-header") res.headers.emplace_back("X-Huge", headerOf(70000));
                    // Written on the server's side without a lock, so a test may read it only once
                    // the answer has arrived; handled_ is atomic because it is also polled while
                    // requests run.
                    seen_ = req;
                    ++handled_;
                    res.headers.emplace_back("Content-Type", "text/plain");
                    res.headers.emplace_back("X-Repeat", "1");
                    res.headers.emplace_back("X-Repeat", "2");
                    res.body = req.method + " " + req.target + " " + std::to_string(req.body.size());
                },
                options);
            served_.set_value();
        });
    }
    void TearDown() override {
        // The thread ends only when serve() returns, so joining before close() would wait forever.
        // The listener is null when bind failed, and close() may already have been called by the
        // test itself.
        if (listener_) listener_->close();
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return listener_->port(); }

    std::unique_ptr<Listener> listener_;
    std::thread thread_;
    Request seen_;
    std::atomic<int> handled_{0};
    std::promise<void> served_;  // kept when serve() returns
    std::future<void> serveEnded_ = served_.get_future();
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
    // Both requests go out in one write, so the server must keep the bytes that follow the first
    // body and read the second request from them. Connection: close on the second is what ends the
    // loop below.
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
    // The blank line that ends a header is left out, so the server keeps waiting for more.
    boost::asio::write(socket, boost::asio::buffer(std::string("GET / HTTP/1.1\r\nHost: h\r\n")));
    char buf[16];
    boost::system::error_code ec;
    socket.read_some(boost::asio::buffer(buf), ec);  // blocks until the server gives up
    // An answer sent before closing would arrive as bytes without an error, so eof shows a silent
    // close.
    EXPECT_EQ(ec, boost::asio::error::eof);
}

TEST_F(ServerTest, AnswersHeadWithoutBodyAndMalformedRequestsWith400) {
    start();
    const auto head = testing::sendRaw(port(), "HEAD /h HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    // The handler's body "HEAD /h 0" has 9 characters; its length is announced though the body is
    // not sent.
    EXPECT_EQ(head.header("Content-Length"), "9");
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(testing::sendRaw(port(), "NOT HTTP AT ALL\r\n\r\n").status, 400);
}

TEST_F(ServerTest, AnswersOversizedHeadersWith431AndGoesOn) {
    start();
    const auto expected = jsonDetail(431, "Cabeçalhos da requisição grandes demais.");
    // 65535 alone is just below 64 KiB, but the field name, the separators and the other lines
    // push the header past it. The largest is 1 MiB, so the answer must get through although the
    // client sends far more than is accepted.
    for (const std::size_t size : {std::size_t{65535}, std::size_t{70000}, std::size_t{1} << 20}) {
        const auto answer = testing::send(port(), "GET", "/app/", {{"Host", "h"}, {"X", headerOf(size)}}, {}, 10s);
        EXPECT_EQ(answer.status, 431) << size << " " << answer.error;
        EXPECT_EQ(answer.body, expected.body);
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
        EXPECT_EQ(answer.header("Connection"), "close");
    }
    // Many headers that are small one by one add up the same way.
    http::Headers many{{"Host", "h"}};
    // A line takes 47 to 50 bytes and these lines together 98,890, so it is the sum and not a
    // single line that is refused.
    for (int i = 0; i < 2000; ++i) many.emplace_back("X-" + std::to_string(i), headerOf(40));
    EXPECT_EQ(testing::send(port(), "GET", "/app/", many, {}, 10s).status, 431);
    // Trailer fields of a chunked body too, however they are cut.
    const std::string chunked = "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n";
    // chunked stops right after the zero-size chunk, so the text added here is read as trailer
    // fields.
    EXPECT_EQ(testing::sendRaw(port(), chunked + "X: " + headerOf(70000) + "\r\n\r\n", 10s).status, 431);
    EXPECT_EQ(testing::sendRaw(port(), chunked + "X: " + headerOf(1 << 20) + "\r\n\r\n", 10s).status, 431);
    EXPECT_EQ(testing::sendRaw(port(), chunked + "X: 1\r\nConnection: close\r\n\r\n", 10s).body, "POST /x 3");
    EXPECT_EQ(testing::send(port(), "GET", "/after", {{"Host", "h"}}, {}, 10s).body, "GET /after 0");
}

TEST_F(ServerTest, AnswersAHeaderLineTooLongForBeastWith431) {
    // Past the header limit Beast's own field list refuses a line of 64 KiB
    // or more by throwing; that too must read as too large, not end the process.
    ServerOptions options;
    // 4 MiB is far above the headers sent here, so a 431 cannot come from this limit.
    options.headerLimit = 4u << 20;
    start(options);
    EXPECT_EQ(testing::send(port(), "GET", "/", {{"Host", "h"}, {"X", headerOf(65535)}}, {}, 10s).status, 431);
    EXPECT_EQ(testing::send(port(), "GET", "/", {{"Host", "h"}, {headerOf(70000), "v"}}, {}, 10s).status, 431);
    EXPECT_EQ(testing::send(port(), "GET", "/", {{"Host", "h"}, {"X", headerOf(60000)}}, {}, 10s).status, 200);
    EXPECT_EQ(testing::send(port(), "GET", "/after", {{"Host", "h"}}, {}, 10s).body, "GET /after 0");
}

TEST_F(ServerTest, SurvivesExceptionsOfTheHandlerAndOfItsAnswer) {
    start();
    for (const char* target : {"/throw", "/throw-int", "/huge-answer-header"}) {
        const auto answer = testing::send(port(), "GET", target, {{"Host", "h"}}, {}, 10s);
        EXPECT_EQ(answer.status, 500) << target << " " << answer.error;
        EXPECT_EQ(answer.body, "500 internal error\n");
        // The handler adds X-Huge before the answer fails, so the 500 must not carry over headers
        // it had set.
        EXPECT_FALSE(answer.has("X-Huge"));
    }
    EXPECT_EQ(testing::send(port(), "GET", "/after", {{"Host", "h"}}, {}, 10s).body, "GET /after 0");
}

TEST_F(ServerTest, CutsOffBodiesThatStall) {
    ServerOptions options;
    options.readBodyTimeout = 300ms;
    start(options);
    RawClient stalled(port());
    const auto begun = Clock::now();
    stalled.write("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabc");
    const auto read = stalled.readUntilClosed(5s);
    EXPECT_TRUE(read.closed);
    EXPECT_EQ(read.bytes, "");
    EXPECT_GE(Clock::now() - begun, 250ms);
    EXPECT_EQ(handled_, 0);
    EXPECT_EQ(testing::send(port(), "GET", "/after", {{"Host", "h"}}, {}, 10s).body, "GET /after 0");
}

TEST_F(ServerTest, GivesTheWholeBodyItsOwnTimeLimit) {
    // A body slower than the header time-out but within its own limit is read.
    ServerOptions options;
    options.readHeaderTimeout = 200ms;
    options.readBodyTimeout = 5s;
    start(options);
    RawClient slow(port());
    slow.write("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 6\r\nConnection: close\r\n\r\n");
    for (const char* part : {"ab", "cd", "ef"}) {
        // Three pauses make at least 450 ms, more than the 200 ms for headers, so a header timer
        // left running would cut the body off.
        std::this_thread::sleep_for(150ms);
        slow.write(part);
    }
    const auto read = slow.readUntilClosed(5s);
    EXPECT_TRUE(read.closed);
    EXPECT_TRUE(read.bytes.starts_with("HTTP/1.1 200 OK")) << read.bytes;
    EXPECT_TRUE(read.bytes.ends_with("POST /x 6")) << read.bytes;
}

// Holds a connection in the middle of its body: once the server has answered
// 100 Continue it is reading the body, which never comes.
std::unique_ptr<RawClient> stallInBody(std::uint16_t port) {
    auto client = std::make_unique<RawClient>(port);
    client->write("POST /x HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n");
    // The interim answer proves the connection has been accepted; without this wait it could still
    // sit in the listen queue when the test goes on.
    const auto read = client->readUntil("\r\n\r\n", 5s);
    EXPECT_EQ(read.bytes, "HTTP/1.1 100 Continue\r\n\r\n");
    return client;
}

TEST_F(ServerTest, AtTheConnectionBoundClosesTheLongestStalledConnectionFirst) {
    ServerOptions options;
    options.maxConnections = 8;
    options.readBodyTimeout = 60s;  // stalled bodies would otherwise hold on for a minute
    start(options);
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < 8; ++i) {
        stalled.push_back(stallInBody(port()));
        if (i == 0) std::this_thread::sleep_for(100ms);  // the first has stalled clearly longest
    }
    const auto begun = Clock::now();
    const auto answer = testing::send(port(), "GET", "/next", {{"Host", "h"}}, {}, 10s);
    EXPECT_EQ(answer.body, "GET /next 0") << answer.error;
    // Well below the 60 s body limit, so room was made by closing and not by a time-out.
    EXPECT_LT(Clock::now() - begun, 5s);
    EXPECT_TRUE(stalled.front()->readUntilClosed(5s).closed);
    // Only as many are closed as room is needed: the newest is still read.
    stalled.back()->write(std::string(10, 'b'));
    // The ten bytes complete the announced body. The request did not ask to close, so the
    // connection stays open and the read must stop at the echoed text.
    const auto kept = stalled.back()->readUntil("POST /x 10", 5s);
    EXPECT_TRUE(kept.bytes.ends_with("POST /x 10")) << kept.bytes;
}

TEST_F(ServerTest, AtTheConnectionBoundWaitsWhileAllAreAnswering) {
    // Connections busy in the handler are never closed: a new one is accepted
    // once one of them has answered.
    ServerOptions options;
    options.maxConnections = 2;
    std::string error;
    // start() installs a handler that cannot block, so the server is set up here; using the
    // fixture's listener_ and thread_ lets TearDown clean up.
    listener_ = Listener::bind("127.0.0.1", 0, error);
    ASSERT_TRUE(listener_) << error;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    thread_ = std::thread([this, options, released] {
        listener_->serve(
            [this, released](const Request& req, Response& res) {
                if (req.target == "/slow") {
                    ++handled_;
                    // Bounded, so that a failed assertion before release.set_value() cannot hold
                    // the test forever.
                    released.wait_for(10s);
                }
                res.body = req.target;
            },
            options);
        served_.set_value();
    });
    auto slow = [this] { return testing::send(port(), "GET", "/slow", {{"Host", "h"}}, {}, 10s).body; };
    auto first = std::async(std::launch::async, slow);
    auto second = std::async(std::launch::async, slow);
    // Both places must be taken by running handlers before the third request starts, or it would
    // simply get a free one.
    for (const auto end = Clock::now() + 5s; handled_ < 2 && Clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(handled_, 2);
    std::this_thread::sleep_for(600ms);  // past the half second after which idle ones are closed
    auto third = std::async(std::launch::async, [this] {
        return testing::send(port(), "GET", "/fast", {{"Host", "h"}}, {}, 10s).body;
    });
    EXPECT_EQ(third.wait_for(700ms), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(first.get(), "/slow");
    EXPECT_EQ(second.get(), "/slow");
    EXPECT_EQ(third.get(), "/fast");
}

TEST_F(ServerTest, AtTheConnectionBoundClosesTheLongestIdleConnectionFirst) {
    ServerOptions options;
    options.maxConnections = 8;
    options.readHeaderTimeout = 60s;  // idle connections would otherwise hold on for a minute
    start(options);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<RawClient>(port()));
    const auto begun = Clock::now();
    const auto answer = testing::send(port(), "GET", "/next", {{"Host", "h"}}, {}, 10s);
    EXPECT_EQ(answer.body, "GET /next 0") << answer.error;
    EXPECT_LT(Clock::now() - begun, 5s);
    const auto oldest = idle.front()->readUntilClosed(5s);
    EXPECT_TRUE(oldest.closed);
    EXPECT_EQ(oldest.bytes, "");
    // The newest idle connection is still served.
    idle.back()->write("GET /kept HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    const auto kept = idle.back()->readUntilClosed(5s);
    EXPECT_TRUE(kept.bytes.ends_with("GET /kept 0")) << kept.bytes;
}

TEST_F(ServerTest, CloseEndsServeWaitingAtTheConnectionBound) {
    ServerOptions options;
    // One held connection fills the server, so serve() is waiting for room when close() is called.
    options.maxConnections = 1;
    options.readBodyTimeout = 60s;
    start(options);
    const auto held = stallInBody(port());
    RawClient waiting(port());  // left in the listen queue
    listener_->close();
    EXPECT_EQ(serveEnded_.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(held->readUntilClosed(5s).closed);
}

TEST(Listener, ReportsAPortInUse) {
    std::string error;
    auto first = Listener::bind("127.0.0.1", 0, error);
    ASSERT_TRUE(first);
    // first must stay alive here, since it is what keeps the port taken.
    auto second = Listener::bind("127.0.0.1", first->port(), error);
    EXPECT_FALSE(second);
    EXPECT_NE(error.find("bind"), std::string::npos) << error;
}

}  // namespace
}  // namespace mervana::http
