#include "agent/tests/support/fake_upstream.hpp"

#include "common/json_writer.hpp"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include <atomic>

namespace mervana::testing {

namespace {
void describe(const http::Request& req, http::Response& res) {
    // An array of name and value pairs keeps repeated headers and their order, which a JSON object
    // would lose.
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : req.headers) headers.push_back({name, value});
    res.headers.emplace_back("Content-Type", "application/json");
    res.body = json::dump({{"method", req.method}, {"target", req.target}, {"headers", headers},
                           {"body_size", req.body.size()}});
}
}  // namespace

FakeUpstream::FakeUpstream(std::uint16_t port) : handler_(describe) {
    std::string error;
    listener_ = http::Listener::bind("127.0.0.1", port, error);
    if (!listener_) throw std::runtime_error(error);
    thread_ = std::thread([this] {
        listener_->serve(
            [this](const http::Request& req, http::Response& res) {
                http::Handler handler;
                {
                    std::lock_guard lock(mu_);
                    received_.push_back(req);
                    // The handler is copied under the lock and run outside it, so one that sleeps
                    // or waits does not block received() or setHandler().
                    handler = handler_;
                }
                handler(req, res);
            },
            http::ServerOptions{});
    });
}

FakeUpstream::~FakeUpstream() { stop(); }

void FakeUpstream::stop() {
    // Lets the destructor follow an explicit stop(). The listener is closed before the join
    // because serve() runs on the thread being joined.
    if (!thread_.joinable()) return;
    listener_->close();
    thread_.join();
}

void FakeUpstream::setHandler(http::Handler handler) {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
}

std::vector<http::Request> FakeUpstream::received() {
    std::lock_guard lock(mu_);
    return received_;
}

namespace asio = boost::asio;

struct RawUpstream::Impl {
    asio::io_context context;
    // Declared after context, which it is built on. Port 0 asks the system for a free port, read
    // back in the constructor.
    asio::ip::tcp::acceptor acceptor{context, {asio::ip::make_address("127.0.0.1"), 0}};
    std::atomic<bool> stopping{false};
    std::thread thread;
};

RawUpstream::RawUpstream(std::string head, std::chrono::milliseconds pause, std::string tail)
    : impl_(std::make_unique<Impl>()) {
    port_ = impl_->acceptor.local_endpoint().port();
    impl_->thread = std::thread([impl = impl_.get(), head, pause, tail] {
        while (!impl->stopping) {
            // Shared with the detached writer thread, which still needs the socket after this loop
            // has gone on to the next connection.
            auto socket = std::make_shared<asio::ip::tcp::socket>(impl->context);
            boost::system::error_code ec;
            impl->acceptor.accept(*socket, ec);
            if (ec || impl->stopping) return;
            std::thread([socket, head, pause, tail] {
                boost::system::error_code e;
                char buf[8192];
                socket->read_some(asio::buffer(buf), e);  // the request; its content does not matter
                asio::write(*socket, asio::buffer(head), e);
                std::this_thread::sleep_for(pause);
                asio::write(*socket, asio::buffer(tail), e);
                socket->shutdown(asio::ip::tcp::socket::shutdown_both, e);
            }).detach();
        }
    });
}

RawUpstream::~RawUpstream() {
    // accept() blocks and does not notice the flag, so a throwaway connection wakes it. The flag
    // must be set first, or the loop would serve that connection and block again.
    impl_->stopping = true;
    boost::system::error_code ec;
    asio::ip::tcp::socket waker(impl_->context);
    waker.connect(impl_->acceptor.local_endpoint(), ec);
    impl_->thread.join();
}

}  // namespace mervana::testing
