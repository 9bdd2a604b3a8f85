#include "common/http_server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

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
    // Connections accepted and not yet ended, so close() can end them and
    // serve() can keep their number within options.maxConnections.
    std::set<Connection*> live;
    // Signalled when a connection ends or starts waiting on its client, and
    // on close(), for serve() waiting for a free place.
    std::condition_variable changed;
};

struct Listener::Impl {
    asio::io_context context;
    // Made with the listener, so close() may reach it from any thread.
    const std::shared_ptr<ServeState> state = std::make_shared<ServeState>();
    tcp::acceptor acceptor{context};
    // Where it listens, kept at bind() so that close() and port() never touch
    // the acceptor, which serve() closes from its own thread.
    tcp::endpoint local;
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
    impl->local = acceptor.local_endpoint(ec);
    if (ec) { error = where + "listen: " + ec.message(); return nullptr; }
    return std::unique_ptr<Listener>(new Listener(std::move(impl)));
}

std::uint16_t Listener::port() const { return impl_->local.port(); }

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

Response plainResponse(int status, const char* text) {
    Response res;
    res.status = status;
    res.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    res.body = std::string(text) + "\n";
    return res;
}

using Clock = std::chrono::steady_clock;

class Connection {
public:
    explicit Connection(std::shared_ptr<ServeState> state)
        : state_(std::move(state)), handler_(state_->handler), options_(state_->options) {}

    tcp::socket& socket() { return socket_; }

    // Ends the connection from another thread: its blocked read returns. The
    // socket stays open until the connection has left ServeState::live, so
    // this never reaches a descriptor that was closed and reused.
    void shutdown() {
        error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
    }

    // Called by serve() under ServeState::mu once accepted: from then on the
    // connection waits for its first request.
    void accepted() {
        waitingOnClient_ = true;
        waitingSince_ = Clock::now();
    }

    // What serve() looks at under ServeState::mu to make room at the bound:
    // whether the connection waits for its client to send a request's
    // headers or body, and since when.
    bool waitingOnClient() const { return waitingOnClient_ && !shed_; }
    Clock::time_point waitingSince() const { return waitingSince_; }
    bool shed() const { return shed_; }
    void shedNow() {
        shed_ = true;
        shutdown();
    }

    // Serves requests until the connection ends; serve() has already put it
    // in ServeState::live. Nothing thrown here leaves the thread.
    void run() {
        try {
            serveRequests();
        } catch (...) {
            // The connection is dropped; the process and the others go on.
        }
        {
            // Leaves the list before closing, so close() and serve() never
            // shut down a socket this thread is closing.
            std::lock_guard lock(state_->mu);
            state_->live.erase(this);
            state_->changed.notify_all();
        }
        error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        socket_.close(ec);
    }

private:
    void serveRequests() {
        error_code ec;
        for (;;) {
            bhttp::request_parser<bhttp::string_body> parser;
            parser.header_limit(static_cast<std::uint32_t>(
                std::min<std::size_t>(options_.headerLimit, UINT32_MAX)));
            parser.body_limit(options_.bodyLimit);

            if (!setWaitingOnClient(true)) break;
            ec = readHeader(parser);
            if (!setWaitingOnClient(false)) break;
            if (ec == bhttp::error::header_limit) {
                sendAndDrain(headersTooLarge(), 11, false);
                break;
            }
            // A declared length over the limit is caught with the headers, a
            // chunked body only while it is read.
            if (ec == bhttp::error::body_limit) {
                sendAndDrain(bodyTooLarge(), 11, false);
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
                ec = runFor(options_.writeTimeout,
                            [&](auto done) { bhttp::async_write(socket_, cont, std::move(done)); });
                if (ec) break;
            }
            if (!parser.is_done()) {
                if (!setWaitingOnClient(true)) break;
                ec = runFor(options_.readBodyTimeout, [&](auto done) {
                    bhttp::async_read(socket_, buffer_, parser, std::move(done));
                });
                if (!setWaitingOnClient(false)) break;
            }
            if (ec == bhttp::error::body_limit) {
                sendAndDrain(bodyTooLarge(), version, head);
                break;
            }
            // Trailer fields of a chunked body count as headers; their size
            // is bounded by the read buffer's.
            if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) {
                sendAndDrain(headersTooLarge(), version, head);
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

    // Marks whether the connection waits for its client (a request's headers
    // or body); false when serve() has shed it meanwhile to make room.
    bool setWaitingOnClient(bool waiting) {
        std::lock_guard lock(state_->mu);
        if (waiting && !waitingOnClient_) {
            waitingSince_ = Clock::now();
            state_->changed.notify_all();
        }
        waitingOnClient_ = waiting;
        return !shed_;
    }

    static bool isMalformed(const error_code& ec) {
        return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
               ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
    }

    // Runs one asynchronous operation, started by start(handler), on this
    // connection's own context until it completes or limit passes; then it
    // is cancelled and beast::error::timeout returned. The context is run
    // just for this operation, so the exchange reads as synchronous code. A
    // header line too long for Beast's field list (std::length_error, thrown
    // from inside the parser) reads as bhttp::error::header_limit.
    template <class Start>
    error_code runFor(std::chrono::milliseconds limit, Start&& start) {
        error_code result = asio::error::operation_aborted;
        timedOut_ = false;
        timer_.expires_after(limit);
        timer_.async_wait([this](error_code ec) {
            if (ec) return;
            timedOut_ = true;
            error_code ignored;
            socket_.cancel(ignored);
        });
        start([this, &result](error_code ec, std::size_t) {
            result = ec;
            timer_.cancel();
        });
        try {
            context_.restart();
            context_.run();
        } catch (const std::length_error&) {
            settle();
            return bhttp::error::header_limit;
        } catch (...) {
            settle();
            throw;
        }
        if (timedOut_ && result) return beast::error::timeout;
        return result;
    }

    // After an operation ended by an exception: cancels what is left and runs
    // it out, so no handler of this call runs during a later one.
    void settle() {
        error_code ignored;
        timer_.cancel();
        socket_.cancel(ignored);
        context_.restart();
        context_.run();
    }

    error_code readHeader(bhttp::request_parser<bhttp::string_body>& parser) {
        return runFor(options_.readHeaderTimeout, [&](auto done) {
            bhttp::async_read_header(socket_, buffer_, parser, std::move(done));
        });
    }

    Response bodyTooLarge() const {
        return options_.bodyTooLarge ? options_.bodyTooLarge()
                                     : jsonDetail(413, "Request body too large");
    }

    static Response headersTooLarge() {
        return jsonDetail(431, "Cabeçalhos da requisição grandes demais.");
    }

    // Answers a request whose rest is not read, then closes. Closing with
    // unread data would reset the connection and could destroy the answer
    // before the client reads it, so the rest is read and dropped for a short
    // while first.
    void sendAndDrain(Response answer, unsigned version, bool head) {
        send(answer, version, false, head);
        error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        buffer_.clear();
        const auto end = Clock::now() + std::chrono::seconds(2);
        while (!ec) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left <= std::chrono::milliseconds::zero()) break;
            ec = runFor(left, [&](auto done) {
                socket_.async_read_some(buffer_.prepare(64 * 1024), std::move(done));
            });
        }
    }

    void sendPlain(int status, const char* text, unsigned version) {
        Response res = plainResponse(status, text);
        send(res, version == 10 ? 10 : 11, false, false);
    }

    // Writes an answer within writeTimeout; false when it could not be. An
    // answer Beast cannot hold (a header line of 64 KiB or more) is replaced
    // by a 500, as a handler's exception is.
    bool send(Response& response, unsigned version, bool keepAlive, bool head) {
        bhttp::response<bhttp::string_body> message;
        try {
            message = toMessage(response, version, keepAlive, head);
        } catch (const std::exception&) {
            Response failed = plainResponse(500, "500 internal error");
            message = toMessage(failed, version, keepAlive, head);
        }
        const error_code ec = runFor(options_.writeTimeout, [&](auto done) {
            bhttp::async_write(socket_, message, std::move(done));
        });
        return !ec;
    }

    static bhttp::response<bhttp::string_body> toMessage(Response& response, unsigned version,
                                                         bool keepAlive, bool head) {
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
        return message;
    }

    std::shared_ptr<ServeState> state_;
    const Handler& handler_;
    const ServerOptions& options_;
    // The context is declared first so that it outlives the socket and timer.
    asio::io_context context_;
    tcp::socket socket_{context_};
    asio::steady_timer timer_{context_};
    // Holds what is read and not yet parsed: headers, or trailer fields of a
    // chunked body, which Beast gathers whole and would otherwise let grow
    // without end. Body bytes leave it as they are parsed.
    beast::flat_buffer buffer_{std::min<std::size_t>(options_.headerLimit, UINT32_MAX) + (64u << 10)};
    bool timedOut_ = false;
    // Guarded by state_->mu.
    bool waitingOnClient_ = false;
    Clock::time_point waitingSince_{};
    bool shed_ = false;
};

// A connection waiting on its client is closed at the bound only after this
// long, so that one just accepted gets to send its request: over loopback a
// request's headers and body take milliseconds.
constexpr auto kShedAfter = std::chrono::milliseconds(500);

// Whether a connection waits in the listen queue, waiting up to `limit` for one.
bool connectionWaiting(tcp::acceptor& acceptor, asio::io_context& context,
                       std::chrono::milliseconds limit) {
    bool waiting = false;
    acceptor.async_wait(tcp::acceptor::wait_read, [&](error_code ec) { waiting = !ec; });
    context.restart();
    context.run_for(limit);
    if (!waiting) {
        error_code ignored;
        acceptor.cancel(ignored);
        context.restart();
        context.run();
    }
    return waiting;
}

// Waits until one more connection may be accepted; false when the listener
// closes meanwhile. At the bound, once a connection waits to be accepted, the
// connection that has waited longest (at least kShedAfter) on its client is
// closed to make room: one idle between kept-alive requests, or one whose
// headers or body stall. Those answering (handler, writing) are never closed;
// when all are, a place frees when one ends, which the time limits ensure.
bool waitForPlace(ServeState& state, tcp::acceptor& acceptor, asio::io_context& context,
                  const std::atomic<bool>& closing) {
    const std::size_t bound = std::max<std::size_t>(state.options.maxConnections, 1);
    const auto tick = std::chrono::milliseconds(50);
    bool someoneWaits = false;
    std::unique_lock lock(state.mu);
    for (;;) {
        if (closing) return false;
        if (state.live.size() < bound) return true;
        if (!someoneWaits) {
            lock.unlock();
            someoneWaits = connectionWaiting(acceptor, context, tick);
            lock.lock();
            continue;
        }
        const bool leaving = std::any_of(state.live.begin(), state.live.end(),
                                         [](const Connection* c) { return c->shed(); });
        Connection* idlest = nullptr;
        if (!leaving) {
            const auto before = Clock::now() - kShedAfter;
            for (Connection* c : state.live)
                if (c->waitingOnClient() && c->waitingSince() <= before &&
                    (!idlest || c->waitingSince() < idlest->waitingSince()))
                    idlest = c;
        }
        if (idlest)
            idlest->shedNow();
        state.changed.wait_for(lock, tick);
    }
}

}  // namespace

void Listener::close() {
    // A blocking accept is not woken by closing its socket from another
    // thread, so a throwaway connection wakes it and serve() closes.
    if (impl_->closing.exchange(true)) return;
    {
        std::lock_guard lock(impl_->state->mu);
        for (Connection* c : impl_->state->live) c->shutdown();
        impl_->state->changed.notify_all();
    }
    error_code ec;
    asio::io_context context;
    tcp::socket waker(context);
    waker.connect(impl_->local, ec);
}

std::string Listener::serve(const Handler& handler, const ServerOptions& options) {
    // Set before the first connection exists; connections only read them.
    const auto& state = impl_->state;
    state->handler = handler;
    state->options = options;
    auto backoff = std::chrono::milliseconds(5);
    const auto pause = [&backoff] {
        std::this_thread::sleep_for(backoff);
        backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
    };
    for (;;) {
        error_code ec;
        if (!waitForPlace(*state, impl_->acceptor, impl_->context, impl_->closing)) {
            impl_->acceptor.close(ec);
            return {};
        }
        std::unique_ptr<Connection> connection;
        try {
            // Its context takes descriptors of its own, which may run out.
            connection = std::make_unique<Connection>(state);
        } catch (const std::exception&) {
            pause();
            continue;
        }
        impl_->acceptor.accept(connection->socket(), ec);
        if (impl_->closing) {
            impl_->acceptor.close(ec);
            return {};
        }
        if (ec) {
            if (!isTransientAcceptError(ec)) return "accept tcp: " + ec.message();
            pause();
            continue;
        }
        backoff = std::chrono::milliseconds(5);
        Connection* const started = connection.release();
        {
            std::lock_guard lock(state->mu);
            state->live.insert(started);
            started->accepted();
        }
        try {
            std::thread([started] {
                const std::unique_ptr<Connection> owned(started);
                owned->run();
            }).detach();
        } catch (const std::exception&) {
            // No thread for it: the connection is closed unanswered.
            {
                std::lock_guard lock(state->mu);
                state->live.erase(started);
            }
            delete started;
            pause();
        }
    }
}

void raiseOpenFileLimit() {
#ifndef _WIN32
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65536);
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &limit);
#endif
}

}  // namespace mervana::http
