#pragma once
// The one HTTP client of the agent's upstream exchanges (proxy, synchroniser,
// warmer). One time-out covers a whole exchange, redirects are followed by
// the client (at most kMaxRedirects), there is no cookie store, and only the
// final answer's end-to-end headers are returned.

#include "common/http_types.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace mervana::platform {

// Redirects a client follows in one exchange before it gives up.
constexpr int kMaxRedirects = 10;

struct Exchange {
    enum class Outcome { Answered, Failed, TooLarge };
    Outcome outcome = Outcome::Failed;
    int status = 0;
    http::Headers headers;
    std::string body;
    std::string error;  // why the exchange failed, in the client's words

    bool answered() const { return outcome == Outcome::Answered; }
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Sends the request and reads the whole answer. An answer body longer
    // than the body limit ends the exchange with Outcome::TooLarge.
    virtual Exchange send(const std::string& method, const std::string& url,
                          const http::Headers& headers, const std::string& body) = 0;
};

std::unique_ptr<HttpClient> makeHttpClient(std::chrono::milliseconds timeout,
                                           std::size_t bodyLimit);

}  // namespace mervana::platform
