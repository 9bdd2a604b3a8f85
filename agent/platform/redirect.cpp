/*
 * Works out the request that follows a redirecting answer, as string functions that share no
 * state. nextRequest picks by status, has resolveLocation build the absolute address, then settles
 * method and body. resolveLocation and sameOrigin both rest on split, which brings an address into
 * comparable pieces. The client must call sameOrigin and headersAfterRedirect while it still holds
 * the old address.
 */
#include "agent/platform/redirect.hpp"

#include <algorithm>
#include <cctype>

namespace mervana::platform {
namespace {

struct Parts {
    std::string scheme;  // lower case
    std::string host;    // lower case, brackets kept for IPv6
    std::string port;    // the default of the scheme when absent
    std::string rest;    // path, query (no fragment); "/" at least
};

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::optional<Parts> split(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) return std::nullopt;
    Parts p;
    p.scheme = lower(url.substr(0, colon));
    if (p.scheme != "http" && p.scheme != "https") return std::nullopt;
    std::string_view after = url.substr(colon + 3);
    const auto authorityEnd = after.find_first_of("/?#");
    std::string_view authority = after.substr(0, authorityEnd);
    std::string_view rest = authorityEnd == std::string_view::npos ? std::string_view{} : after.substr(authorityEnd);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    const auto portColon = authority.rfind(':');
    // A colon with a "]" after it is part of an IPv6 address: "[::1]" has no port, "[::1]:8080"
    // has 8080.
    const bool hasPort = portColon != std::string_view::npos && authority.find(']', portColon) == std::string_view::npos;
    p.host = lower(hasPort ? authority.substr(0, portColon) : authority);
    p.port = hasPort ? std::string(authority.substr(portColon + 1)) : "";
    if (p.port.empty()) p.port = p.scheme == "https" ? "443" : "80";
    if (p.host.empty()) return std::nullopt;
    rest = rest.substr(0, rest.find('#'));
    p.rest = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
    return p;
}

// The scheme and authority of an address as it was written.
std::string_view originText(std::string_view url) {
    // Relies on split having accepted the address, so that "://" is there to be found.
    const auto colon = url.find("://");
    const auto end = url.find_first_of("/?#", colon + 3);
    return url.substr(0, end);
}

bool startsWithScheme(std::string_view location) {
    // "/a:b" is a path, as the slash cannot be in a scheme; "mailto:x" has a scheme, and
    // resolveLocation's last check turns it down.
    const auto colon = location.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    return std::all_of(location.begin(), location.begin() + static_cast<std::ptrdiff_t>(colon), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

std::string resolveLocation(std::string_view base, std::string_view location) {
    const auto from = split(base);
    if (!from) return {};
    std::string out;
    if (startsWithScheme(location)) {
        out = std::string(location);
    } else if (location.substr(0, 2) == "//") {
        // Has to be tested before the single slash, which would take the host for a path.
        out = from->scheme + ":" + std::string(location);
    } else if (!location.empty() && location.front() == '/') {
        out = std::string(originText(base)) + std::string(location);
    } else {
        // The query goes first, or a slash in it would mislead rfind below: "/a/b?x=/1" with "c"
        // gives "/a/c".
        const std::string path = from->rest.substr(0, from->rest.find('?'));
        if (location.empty() || location.front() == '#') {
            out = std::string(originText(base)) + from->rest;
        } else if (location.front() == '?') {
            out = std::string(originText(base)) + path + std::string(location);
        } else {
            out = std::string(originText(base)) + path.substr(0, path.rfind('/') + 1) + std::string(location);
        }
    }
    out = out.substr(0, out.find('#'));
    // An empty result makes nextRequest give nothing, so the client returns the redirecting answer
    // itself.
    return split(out) ? out : std::string{};
}

bool sameOrigin(std::string_view a, std::string_view b) {
    const auto x = split(a);
    const auto y = split(b);
    // An address that split refuses matches nothing, not even itself, so credentials are then
    // dropped.
    return x && y && x->scheme == y->scheme && x->host == y->host && x->port == y->port;
}

std::optional<NextRequest> nextRequest(std::string_view url, std::string_view method, int status,
                                       std::string_view location) {
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return std::nullopt;
    // Without a Location the answer itself is the answer.
    if (location.empty()) return std::nullopt;
    NextRequest next{resolveLocation(url, location), std::string(method), true};
    if (next.url.empty()) return std::nullopt;
    // Below 307 and not 303 leaves 301 and 302: a PUT answered with 302 stays a PUT with its body,
    // with 303 it becomes a GET without one.
    if ((status == 303 && method != "HEAD") || (status != 303 && status < 307 && method == "POST")) {
        next.method = "GET";
        next.keepBody = false;
    }
    return next;
}

http::Headers headersAfterRedirect(const http::Headers& headers, bool sameOriginAsBefore) {
    http::Headers out;
    for (const auto& [name, value] : headers) {
        // The client carries this result into later hops, so credentials once dropped stay away
        // even if a redirect leads back.
        if (!sameOriginAsBefore && (http::iequals(name, "Authorization") || http::iequals(name, "Cookie"))) continue;
        out.emplace_back(name, value);
    }
    return out;
}

}  // namespace mervana::platform
