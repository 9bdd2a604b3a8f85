#pragma once
// The HTTP/1.1 server core shared by the agent and the service: a bound TCP
// listener, an accept loop, one thread per connection, a time-out on reading
// each request's headers and nothing else, raw request targets and repeated
// headers handed to the handler untouched.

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
    std::size_t headerLimit = 1 << 20;
    std::size_t bodyLimit = 16u << 20;
    // The answer to a request whose body exceeds bodyLimit; the connection is
    // closed afterwards since the rest of the body is never read.
    std::function<Response()> bodyTooLarge;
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
    std::string serve(const Handler& handler, const ServerOptions& options);

    // Stops serve(); connections already accepted finish on their own.
    void close();

    struct Impl;

private:
    explicit Listener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace mervana::http
