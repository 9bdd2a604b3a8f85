#pragma once
// The HTTP/1.1 server core shared by the agent and the service: a bound TCP
// listener, an accept loop, one thread per connection, time limits on reading
// a request's headers, on reading its body and on writing its answer, a bound
// on simultaneous connections, raw request targets and repeated headers handed
// to the handler untouched.

#include "common/http_types.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mervana::http {

using Handler = std::function<void(const Request&, Response&)>;

struct ServerOptions {
    // Time allowed to receive a request's headers, also while a kept-alive
    // connection waits for its next request.
    std::chrono::milliseconds readHeaderTimeout{5000};
    // Time allowed to receive a request's whole body, counted from the end of
    // its headers. A 16 MiB body (bodyLimit) crosses loopback in well under a
    // second and a 10 Mbit/s network in about 14 s, so 30 s cuts off only
    // bodies that stall, which would otherwise hold their connection forever.
    std::chrono::milliseconds readBodyTimeout{30000};
    // Time allowed to write one answer (a 16 MiB one as well), for the same
    // reason: a client that never reads would otherwise hold its connection.
    std::chrono::milliseconds writeTimeout{30000};
    // Headers larger than this are answered 431. Beast cannot hold a single
    // header line of 64 KiB or more, and no browser sends anything near it.
    std::size_t headerLimit = 64u << 10;
    std::size_t bodyLimit = 16u << 20;
    // The answer to a request whose body exceeds bodyLimit; the connection is
    // closed afterwards since the rest of the body is never read.
    std::function<Response()> bodyTooLarge;
    // Connections served at once (at least 1). Each costs four descriptors on
    // POSIX (its socket and its own event loop's epoll, eventfd and timerfd),
    // and an agent connection may hold up to five more upstream (libcurl's
    // socket, wake-up pair and resolver pair), so 100 stay within the common
    // 1,024-descriptor limit even when it cannot be raised. Connections not
    // yet accepted wait in the system's listen queue. At the bound, when one
    // waits there, the connection that has waited longest (half a second at
    // least) on its client is closed to make room: one idle between kept-alive
    // requests, or one whose headers or body stall. Connections busy answering
    // are never closed; when all are, accepting waits until one ends.
    std::size_t maxConnections = 100;
};

class Listener {
public:
    // Binds and listens on host:port (port 0 picks a free port). On failure
    // returns nullptr and sets error to a readable message.
    static std::unique_ptr<Listener> bind(const std::string& host, std::uint16_t port,
                                          std::string& error);
    ~Listener();
    std::uint16_t port() const;

    // Accepts and serves connections until accepting fails for good (the
    // error's message is returned) or close() is called (an empty string).
    // No failure of one connection ends the process: an exception of the
    // handler is answered 500, any other ends only that connection.
    std::string serve(const Handler& handler, const ServerOptions& options);

    // Stops serve(); connections already accepted finish on their own.
    void close();

    struct Impl;

private:
    explicit Listener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Raises this process's soft limit on open descriptors to its hard limit (at
// most 65,536, as programs it starts inherit it) so that the connection bound,
// not the descriptor limit, is what turns connections away. Nothing on Windows.
void raiseOpenFileLimit();

}  // namespace mervana::http
