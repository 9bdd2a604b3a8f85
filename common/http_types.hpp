#pragma once
// Plain request and answer records passed between the HTTP server core and
// the handlers of the agent and the service. Headers are kept as a list so
// that repeated names and their order survive, as they arrived.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mervana::http {

using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

// Case-insensitive ASCII comparison of header names.
bool iequals(std::string_view a, std::string_view b);

// The text with ASCII letters in lower case.
std::string asciiLower(std::string_view text);

// The token of an Authorization value "Bearer <token>" (the scheme in any
// case), or nothing for any other value or an empty token.
std::optional<std::string_view> bearerToken(std::string_view authorization);

// First value of a header, if present.
std::optional<std::string> firstValue(const Headers& headers, std::string_view name);

// Every value of a header, in order.
std::vector<std::string> allValues(const Headers& headers, std::string_view name);

// Replaces every value of a header with one value.
void setHeader(Headers& headers, std::string_view name, std::string value);

struct Request {
    std::string method;
    std::string target;  // raw request URI as received: escaped path plus ?query
    Headers headers;
    std::string body;
};

struct Response {
    int status = 200;
    Headers headers;
    std::string body;
};

// Splits a raw target into its escaped path and its query (without '?').
std::pair<std::string_view, std::string_view> splitTarget(std::string_view target);

// Decodes %XX escapes; returns nothing when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view escaped);

// Escapes a decoded path for use in a URL (a Location header).
std::string escapePath(std::string_view path);

// An answer with a JSON {"detail": "..."} body.
Response jsonDetail(int status, std::string_view detail);

}  // namespace mervana::http
