#pragma once
// Exchanges with the business service: the upstream base URL, header copying
// in both directions, and one request/answer exchange.

#include "agent/platform/http_client.hpp"
#include "common/http_types.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace mervana::agent {

struct Store;

// Answers and requests may carry at most this much body.
inline constexpr std::size_t kBodyLimit = 16u << 20;

struct Upstream {
    std::string baseUrl;  // without a final slash
    platform::HttpClient& client;
};

// Checks a base URL: https with any host, or http with a loopback host; no
// query, fragment or credentials. Returns it without final slashes, or
// nothing with a reason in error.
std::optional<std::string> checkUpstreamUrl(std::string_view url, std::string& error);

// "content-type" -> "Content-Type"; a name with characters that are not
// allowed in header names is returned unchanged.
std::string canonicalHeaderName(std::string_view name);

// Appends every header of source to destination under its canonical name,
// except Host, Content-Length and the headers that belong to one connection
// (Connection and those it names, Keep-Alive, TE, Upgrade, Proxy-*, ...).
void copyHeaders(const http::Headers& source, http::Headers& destination);

// Sends method and request URI (escaped path and query) to the business
// service with the given headers and body.
platform::Exchange remoteRequest(const Upstream& upstream, const std::string& method,
                                 const std::string& requestUri, const http::Headers& headers,
                                 const std::string& body);

// Keeps the first Authorization value of a request when it is a Bearer one.
void captureToken(Store& store, const http::Headers& headers);

// The first Authorization value when it is a Bearer one, else empty.
std::string bearerAuthorization(const http::Headers& headers);

}  // namespace mervana::agent
