// Raw bytes through the server core's reading code, over a real loopback
// connection: the input is sent whole, the sending side closed, and every
// byte of the answers read until the server closes. Its limits are small
// here (4 KiB of headers, 16 KiB of body) so that short inputs reach them.
// The handler checks what the core hands it and answers with the target;
// a target of "/throw" makes it throw, as a failing handler would.

#include "common/http_server.hpp"
#include "fuzz/support/invariant.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace {

namespace http = mervana::http;
using mervana::fuzz::require;

constexpr std::size_t kHeaderLimit = 4u << 10;
constexpr std::size_t kBodyLimit = 16u << 10;

void handler(const http::Request& request, http::Response& response) {
    require(!request.method.empty(), "a request has a method");
    require(!request.target.empty(), "a request has a target");
    require(request.body.size() <= kBodyLimit, "a body over the limit never reaches the handler");
    for (const auto& [name, value] : request.headers) {
        require(!name.empty(), "every header has a name");
        require(value.find_first_of("\r\n") == std::string::npos, "a header's value is one line");
    }
    if (request.target == "/throw") throw std::runtime_error("handler failed");
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = request.target;
}

// The server, started once and serving until the process ends.
std::uint16_t serverPort() {
    static const std::uint16_t port = [] {
        std::string error;
        // Never freed: connections still running at exit may reach it.
        auto* listener = http::Listener::bind("127.0.0.1", 0, error).release();
        require(listener != nullptr, "the fuzz server binds a loopback port");
        http::ServerOptions options;
        options.readHeaderTimeout = std::chrono::seconds(2);
        options.readBodyTimeout = std::chrono::seconds(2);
        options.writeTimeout = std::chrono::seconds(2);
        options.headerLimit = kHeaderLimit;
        options.bodyLimit = kBodyLimit;
        std::thread([listener, options] { listener->serve(handler, options); }).detach();
        return listener->port();
    }();
    return port;
}

int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(fd >= 0, "a socket can be made");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The client closes first, so its side would wait in TIME_WAIT for a
    // minute and a thousand inputs a second would use up the local ports:
    // it ends with a reset instead, once it has read everything.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // libFuzzer's timer signal may interrupt the call; the connection
        // then goes on by itself, and its outcome is read once it is made.
        int error = errno;
        if (error == EINTR) {
            pollfd made{fd, POLLOUT, 0};
            while (::poll(&made, 1, -1) < 0 && errno == EINTR) {
            }
            socklen_t size = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        }
        if (error != 0) {
            std::fprintf(stderr, "connect: %s\n", std::strerror(error));
            mervana::fuzz::broken("the fuzz server accepts a connection");
        }
    }
    return fd;
}

// Everything the server writes until it closes; it must close in time,
// since the request ends where the input does.
std::string exchange(std::string_view input) {
    const int fd = connectTo(serverPort());
    while (!input.empty()) {
        const auto sent = ::send(fd, input.data(), input.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) break;  // the server closed early, after answering
        input.remove_prefix(static_cast<std::size_t>(sent));
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        require(left.count() > 0, "the server closes the connection once the request's bytes end");
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[16384];
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // closed, or reset after an answer
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer = exchange(std::string_view(reinterpret_cast<const char*>(data), size));
    // Bytes that end before a request does get no answer; anything else is
    // answered, with a status line first.
    require(answer.empty() || answer.starts_with("HTTP/1.1 ") || answer.starts_with("HTTP/1.0 "),
            "the server writes nothing but HTTP answers");
    return 0;
}
