/*
 * Builds and carries out exchanges with the business service, and picks the Bearer value out of
 * request headers. remoteRequest passes its headers through copyHeaders, which leaves out those of
 * a single hop and respells the rest with canonicalHeaderName, then joins requestUri directly to
 * baseUrl; since the base ends without a slash, the URI must begin with one. The only shared state
 * touched is the store's token, which captureToken writes under the store's mutex and syncQueue
 * later reads for sales that carry neither session nor user.
 */
#include "agent/src/upstream.hpp"

#include "agent/platform/answer_headers.hpp"
#include "agent/src/store.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace mervana::agent {
namespace {

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// above 127 may hold.
bool isTokenChar(unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                  std::string_view::npos;
}

bool isLoopbackHost(std::string_view host) {
    const std::string h = http::asciiLower(host);
    if (h == "localhost" || h == "[::1]") return true;
    // 127.0.0.0/8 written as a dotted quad.
    if (!h.starts_with("127.")) return false;
    int parts = 0;
    std::size_t start = 0;
    // With <=, a final dot yields one more, empty part, which is refused: "127.0.0." has length 8
    // and start reaches 8.
    while (start <= h.size()) {
        const auto dot = h.find('.', start);
        const auto part = h.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // The length and digit checks come before std::stoi, so it sees at most 999 and cannot
        // throw.
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }) ||
            std::stoi(part) > 255)
            return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // Short forms such as "127.1" give two parts and are refused.
    return parts == 4;
}

}  // namespace

std::optional<std::string> checkUpstreamUrl(std::string_view url, std::string& error) {
    std::string base(url);
    while (base.ends_with('/')) base.pop_back();
    const auto schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos) {
        error = "endereco do servico invalido (esperado https://...): " + std::string(url);
        return std::nullopt;
    }
    const std::string scheme = http::asciiLower(std::string_view(base).substr(0, schemeEnd));
    const std::string_view rest = std::string_view(base).substr(schemeEnd + 3);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (base.find_first_of("?# \t\r\n") != std::string::npos || authority.empty() ||
        authority.find('@') != std::string_view::npos) {
        error = "endereco do servico invalido: " + std::string(url);
        return std::nullopt;
    }
    std::string_view host = authority;
    // A bracketed IPv6 host has colons of its own: "[::1]:8080" must become "[::1]", while cutting
    // "[::1]" at its last colon would leave "[:".
    if (host.starts_with('[')) {
        host = host.substr(0, host.find(']') + 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    if (scheme == "https") return base;
    if (scheme == "http" && isLoopbackHost(host)) return base;
    error = "endereco do servico recusado (use https, ou http apenas em 127.0.0.1/localhost): " +
            std::string(url);
    return std::nullopt;
}

std::string canonicalHeaderName(std::string_view name) {
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](unsigned char c) { return isTokenChar(c); }))
        return std::string(name);
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        const auto uc = static_cast<unsigned char>(c);
        c = static_cast<char>(upper ? std::toupper(uc) : std::tolower(uc));
        // A hyphen makes the next character upper case and everything else is lowered, so "ETag"
        // becomes "Etag".
        upper = c == '-';
    }
    return out;
}

void copyHeaders(const http::Headers& source, http::Headers& destination) {
    // Connection may name further headers meant for this hop only.
    std::vector<std::string> named;
    // The names are gathered before anything is copied, because a header may stand ahead of the
    // Connection line that names it. "Connection: close, X-Trace" keeps X-Trace out of the
    // destination.
    for (const auto& value : http::allValues(source, "Connection")) {
        std::size_t start = 0;
        while (start <= value.size()) {
            const auto comma = value.find(',', start);
            std::string_view token(value.data() + start, (comma == std::string::npos ? value.size() : comma) - start);
            while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
            while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
            if (!token.empty()) named.emplace_back(token);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    for (const auto& header : source) {
        // Not a structured binding: clang 14 (the fuzz build's) cannot
        // capture one in the lambda below.
        const std::string& name = header.first;
        if (http::iequals(name, "Host") || http::iequals(name, "Content-Length") || platform::isHopByHop(name) ||
            std::any_of(named.begin(), named.end(), [&](const std::string& n) { return http::iequals(name, n); }))
            continue;
        destination.emplace_back(canonicalHeaderName(name), header.second);
    }
}

platform::Exchange remoteRequest(const Upstream& upstream, const std::string& method,
                                 const std::string& requestUri, const http::Headers& headers,
                                 const std::string& body) {
    http::Headers outgoing;
    copyHeaders(headers, outgoing);
    // Asks for an uncompressed body, since callers such as warm parse the answer as JSON directly.
    // It is set after the copy, which would otherwise append the caller's own Accept-Encoding
    // behind it.
    http::setHeader(outgoing, "Accept-Encoding", "identity");
    return upstream.client.send(method, upstream.baseUrl + requestUri, outgoing, body);
}

std::string bearerAuthorization(const http::Headers& headers) {
    const auto value = http::firstValue(headers, "Authorization");
    return value && http::bearerToken(*value) ? *value : std::string();
}

void captureToken(Store& store, const http::Headers& headers) {
    const auto value = http::firstValue(headers, "Authorization");
    // "Bearer " alone is kept too: whatever the browser sends in that scheme.
    if (!value || !http::iequals(value->substr(0, 7), "bearer ")) return;
    // Requests without a Bearer value have already returned, so they leave the last captured token
    // in place.
    std::lock_guard lock(store.mu);
    store.token = *value;
}

}  // namespace mervana::agent
