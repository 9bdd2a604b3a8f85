#include "common/http_server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace mervana::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {
class Connection;
}  // namespace

// What every connection of one serve() call shares; connections may outlive
// the call, so they keep it alive.
struct ServeState {
    Handler handler;
    ServerOptions options;
    std::mutex mu;
    std::set<Connection*> live;  // connections still open, so close() can end them
};

struct Listener::Impl {
    asio::io_context context;
    // Made with the listener, so close() may reach it from any thread.
    const std::shared_ptr<ServeState> state = std::make_shared<ServeState>();
    tcp::acceptor acceptor{context};
    std::atomic<bool> closing{false};
};

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::~Listener() = default;

std::unique_ptr<Listener> Listener::bind(const std::string& host, std::uint16_t port,
                                         std::string& error) {
    auto impl = std::make_unique<Impl>();
    error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    const std::string where = "listen tcp " + host + ":" + std::to_string(port) + ": ";
    if (ec) { error = where + ec.message(); return nullptr; }
    const tcp::endpoint endpoint(address, port);
    auto& acceptor = impl->acceptor;
    if (acceptor.open(endpoint.protocol(), ec)) { error = where + "socket: " + ec.message(); return nullptr; }
#ifdef _WIN32
    // On Windows SO_REUSEADDR would let a second process bind a port that is
    // in use, so a second copy would not find it busy; exclusive use also
    // keeps any other program from taking the port over.
    const BOOL exclusive = TRUE;
    ::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
#else
    // On POSIX this only lets a restart reuse a port in TIME_WAIT; a port that
    // another process listens on still fails to bind.
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (acceptor.bind(endpoint, ec)) { error = where + "bind: " + ec.message(); return nullptr; }
    if (acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
        error = where + "listen: " + ec.message();
        return nullptr;
    }
    return std::unique_ptr<Listener>(new Listener(std::move(impl)));
}

std::uint16_t Listener::port() const {
    error_code ec;
    const auto endpoint = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

namespace {

bool isTransientAcceptError(const error_code& ec) {
    namespace e = asio::error;
    return ec == e::no_descriptors || ec == e::no_buffer_space || ec == e::no_memory ||
           ec == e::connection_aborted || ec == e::interrupted || ec == e::try_again ||
           ec == e::would_block || ec.value() == ENFILE;
}

Request toRequest(bhttp::request<bhttp::string_body>&& message) {
    Request req;
    req.method = std::string(message.method_string());
    req.target = std::string(message.target());
    for (const auto& field : message)
        req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    req.body = std::move(message.body());
    return req;
}

bool mayHaveBody(int status) {
    return !(status / 100 == 1 || status == 204 || status == 304);
}


class Connection {
public:
    explicit Connection(std::shared_ptr<ServeState> state)
        : state_(std::move(state)), handler_(state_->handler), options_(state_->options) {}

    tcp::socket& socket() { return stream_.socket(); }

    // Ends the connection from another thread: its blocked read returns.
    void shutdown() {
        error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    }

    void run() {
        {
            std::lock_guard lock(state_->mu);
            state_->live.insert(this);
        }
        serveRequests();
        {
            // Leaves the list before closing, so close() never shuts down a
            // socket this thread is closing.
            std::lock_guard lock(state_->mu);
            state_->live.erase(this);
        }
        error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.close();
    }

private:
    void serveRequests() {
        error_code ec;
        for (;;) {
            bhttp::request_parser<bhttp::string_body> parser;
            parser.header_limit(static_cast<std::uint32_t>(options_.headerLimit));
            parser.body_limit(options_.bodyLimit);

            // A declared length over the limit is caught with the headers, a
            // chunked body only while it is read.
            if ((ec = readHeader(parser)) == bhttp::error::body_limit) {
                sendTooLarge(11, false);
                break;
            }
            if (ec) {
                if (isMalformed(ec)) sendPlain(400, "400 Bad Request", 11);
                break;
            }
            auto& header = parser.get();
            const bool keepAlive = header.keep_alive();
            const unsigned version = header.version();
            const bool head = header.method() == bhttp::verb::head;
            if (const auto expect = header[bhttp::field::expect]; iequals(std::string_view(expect.data(), expect.size()), "100-continue")) {
                bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, version};
                bhttp::write(stream_, cont, ec);
                if (ec) break;
            }
            if (!parser.is_done()) bhttp::read(stream_, buffer_, parser, ec);
            if (ec == bhttp::error::body_limit) {
                sendTooLarge(version, head);
                break;
            }
            if (ec) {
                if (isMalformed(ec)) sendPlain(400, "400 Bad Request", version);
                break;
            }
            Request request = toRequest(parser.release());
            Response response;
            try {
                handler_(request, response);
            } catch (...) {
                response = plainResponse(500, "500 internal error");
            }
            if (!send(response, version, keepAlive, head) || !keepAlive) break;
        }
    }

    static bool isMalformed(const error_code& ec) {
        return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
               ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
    }

    // Reads the headers with a deadline; the per-connection context is run
    // just for this operation so the rest of the exchange stays synchronous.
    error_code readHeader(bhttp::request_parser<bhttp::string_body>& parser) {
        error_code result;
        stream_.expires_after(options_.readHeaderTimeout);
        bhttp::async_read_header(stream_, buffer_, parser,
                                 [&](error_code ec, std::size_t) { result = ec; });
        context_.restart();
        context_.run();
        stream_.expires_never();
        return result;
    }

    void sendTooLarge(unsigned version, bool head) {
        Response tooLarge = options_.bodyTooLarge ? options_.bodyTooLarge()
                                                  : jsonDetail(413, "Request body too large");
        send(tooLarge, version, false, head);
        // Closing with unread data would reset the connection and could
        // destroy the answer before the client reads it, so the rest of the
        // body is read and dropped for a short while first.
        error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.expires_after(std::chrono::seconds(2));
        std::function<void(error_code, std::size_t)> drain = [&](error_code e, std::size_t) {
            if (!e) stream_.async_read_some(buffer_.prepare(64 * 1024), drain);
        };
        buffer_.clear();
        drain({}, 0);
        context_.restart();
        context_.run();
    }

    static Response plainResponse(int status, const char* text) {
        Response res;
        res.status = status;
        res.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        res.body = std::string(text) + "\n";
        return res;
    }

    void sendPlain(int status, const char* text, unsigned version) {
        Response res = plainResponse(status, text);
        send(res, version == 10 ? 10 : 11, false, false);
    }

    bool send(Response& response, unsigned version, bool keepAlive, bool head) {
        bhttp::response<bhttp::string_body> message;
        message.version(version);
        message.result(static_cast<unsigned>(response.status));
        for (auto& [name, value] : response.headers) {
            if (iequals(name, "Content-Length") || iequals(name, "Transfer-Encoding")) continue;
            message.insert(name, value);
        }
        message.keep_alive(keepAlive);
        if (mayHaveBody(response.status)) {
            message.content_length(response.body.size());
            if (!head) message.body() = std::move(response.body);
        }
        error_code ec;
        bhttp::write(stream_, message, ec);
        return !ec;
    }

    std::shared_ptr<ServeState> state_;
    const Handler& handler_;
    const ServerOptions& options_;
    asio::io_context context_;
    beast::tcp_stream stream_{context_};
    beast::flat_buffer buffer_;
};

}  // namespace

void Listener::close() {
    // A blocking accept is not woken by closing its socket from another
    // thread, so a throwaway connection wakes it and serve() closes.
    if (impl_->closing.exchange(true)) return;
    {
        std::lock_guard lock(impl_->state->mu);
        for (Connection* c : impl_->state->live) c->shutdown();
    }
    error_code ec;
    const auto endpoint = impl_->acceptor.local_endpoint(ec);
    if (ec) return;
    asio::io_context context;
    tcp::socket waker(context);
    waker.connect(endpoint, ec);
}

std::string Listener::serve(const Handler& handler, const ServerOptions& options) {
    // Set before the first connection exists; connections only read them.
    const auto& state = impl_->state;
    state->handler = handler;
    state->options = options;
    auto backoff = std::chrono::milliseconds(5);
    for (;;) {
        auto connection = std::make_unique<Connection>(state);
        error_code ec;
        impl_->acceptor.accept(connection->socket(), ec);
        if (impl_->closing) {
            impl_->acceptor.close(ec);
            return {};
        }
        if (!ec) {
            backoff = std::chrono::milliseconds(5);
            std::thread([c = std::move(connection)] { c->run(); }).detach();
            continue;
        }
        if (!isTransientAcceptError(ec)) return "accept tcp: " + ec.message();
        std::this_thread::sleep_for(backoff);
        backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
    }
}

}  // namespace mervana::http
