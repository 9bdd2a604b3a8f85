#pragma once
// Business services for the agent to talk to in tests: a programmable one on
// the shared server core, and a raw one that writes canned bytes, for what
// the server core never sends (chunked answers, stalled bodies).

#include "common/http_server.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mervana::testing {

class FakeUpstream {
public:
    // The default handler answers 200 with a JSON description of the request.
    // Port 0 takes a free port; a given one lets a test bring a stopped
    // service back at the same address.
    explicit FakeUpstream(std::uint16_t port = 0);
    ~FakeUpstream();

    void setHandler(http::Handler handler);
    std::uint16_t port() const { return listener_->port(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }

    // Every request received so far, oldest first.
    std::vector<http::Request> received();

    void stop();

private:
    std::unique_ptr<http::Listener> listener_;
    std::thread thread_;
    std::mutex mu_;
    http::Handler handler_;
    std::vector<http::Request> received_;
};

// Accepts connections and answers each with `head`, then, after `pause`,
// with `tail`.
class RawUpstream {
public:
    RawUpstream(std::string head, std::chrono::milliseconds pause, std::string tail);
    ~RawUpstream();
    std::uint16_t port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

}  // namespace mervana::testing
