#pragma once
// A blocking HTTP/1.1 client for tests: it sends exactly what it is given
// (raw targets, any Host) and returns the answer with its headers as sent.

#include "common/http_types.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace mervana::testing {

struct Answer {
    int status = 0;  // 0 when the exchange failed
    http::Headers headers;
    std::string body;
    std::string error;

    std::string header(std::string_view name) const {
        return http::firstValue(headers, name).value_or("");
    }
    bool has(std::string_view name) const { return http::firstValue(headers, name).has_value(); }
};

// Every exchange gives up after this long (status 0), so no test waits forever.
inline constexpr std::chrono::milliseconds kExchangeTimeLimit = std::chrono::seconds(60);

// Sends one request on a new connection. Content-Length is added when a
// body is given; nothing else is added.
Answer send(std::uint16_t port, const std::string& method, const std::string& target,
            const http::Headers& headers, const std::string& body = {},
            std::chrono::milliseconds timeLimit = kExchangeTimeLimit);

// Sends raw bytes and reads one answer.
Answer sendRaw(std::uint16_t port, const std::string& bytes,
               std::chrono::milliseconds timeLimit = kExchangeTimeLimit);

}  // namespace mervana::testing
