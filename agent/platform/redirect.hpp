#pragma once
// How a client that follows redirects itself (the WinHTTP one) goes from a
// redirecting answer to the next request. 301, 302 and 303 turn a POST into
// a GET without its body, as libcurl does on Linux; a 303 also turns any
// other method but HEAD into a GET, as browsers do (libcurl, told the method
// by name, keeps it). 307 and 308 keep the method and the body, and the
// browser's credentials (Authorization, Cookie) go only to the origin they
// were meant for. Plain string work, built and tested on every platform.

#include "common/http_types.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace mervana::platform {

struct NextRequest {
    std::string url;
    std::string method;
    bool keepBody = true;
};

// The absolute address a Location value points to, read against the address
// that was answered. Empty when either is not an http or https address.
std::string resolveLocation(std::string_view base, std::string_view location);

// Scheme, host (in any case) and port, the default port counting as given.
bool sameOrigin(std::string_view a, std::string_view b);

// The request that follows an answer, or nothing when the answer is not a
// redirect to follow (another status, no usable Location).
std::optional<NextRequest> nextRequest(std::string_view url, std::string_view method, int status,
                                       std::string_view location);

// The headers to send on after a redirect: the same, less the credentials
// when the new address is of another origin.
http::Headers headersAfterRedirect(const http::Headers& headers, bool sameOriginAsBefore);

}  // namespace mervana::platform
