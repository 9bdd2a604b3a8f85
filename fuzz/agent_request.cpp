// Browser requests through the agent's whole handling: the access check,
// the path's decoding and cleaning with its redirects, the web client's
// files, the status document, the forwarding with its headers and token,
// and the offline answers with the sale queue.
//
// The input's first byte says which requests the business service answers
// (bit i for the i-th); the rest are raw HTTP/1.1 requests, one after the
// other as on a kept-alive connection, read by the same parser as the
// server's with its limits. The service is a stand-in that answers JSON
// or is unreachable; the agent's files go to a scratch directory.

#include "agent/src/routes.hpp"
#include "fuzz/support/invariant.hpp"
#include "fuzz/support/scratch_dir.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace agent = mervana::agent;
namespace http = mervana::http;
namespace bhttp = boost::beast::http;
using mervana::fuzz::require;

constexpr char kBaseUrl[] = "http://127.0.0.1:48766";

// The headers that belong to one connection and are never forwarded.
constexpr std::array<std::string_view, 11> kHopByHop = {
    "Host",    "Content-Length", "Connection",          "Keep-Alive",         "TE",              "Trailer",
    "Upgrade", "Transfer-Encoding", "Proxy-Authorization", "Proxy-Authenticate", "Proxy-Connection"};

// Whether the request is addressed to the agent by its own name and, when
// it says where it comes from, from the agent's own page.
bool fromOwnPage(const http::Request& request) {
    const auto hosts = http::allValues(request.headers, "Host");
    const auto one = [](const std::string& value, std::string_view a, std::string_view b) {
        return http::iequals(value, a) || http::iequals(value, b);
    };
    if (hosts.size() != 1 || !one(hosts[0], "127.0.0.1:48765", "localhost:48765")) return false;
    for (const auto& origin : http::allValues(request.headers, "Origin"))
        if (!one(origin, "http://127.0.0.1:48765", "http://localhost:48765")) return false;
    return true;
}

// No "." or ".." segment and no empty one but a final one.
bool cleanSegments(std::string_view path) {
    if (!path.starts_with('/')) return false;
    std::size_t start = 1;
    while (start < path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

std::vector<std::string> connectionTokens(const http::Headers& headers) {
    std::vector<std::string> tokens;
    for (const auto& value : http::allValues(headers, "Connection")) {
        std::size_t start = 0;
        while (start <= value.size()) {
            const auto comma = std::min(value.find(',', start), value.size());
            std::string token = value.substr(start, comma - start);
            token.erase(0, token.find_first_not_of(" \t"));
            token.erase(token.find_last_not_of(" \t") + 1);
            if (!token.empty()) tokens.push_back(token);
            start = comma + 1;
        }
    }
    return tokens;
}

// The business service: answers JSON when the input says so, else cannot be
// reached. /me is never answered, since its answer starts the cache warmer
// on a thread of its own; so is the agent's own question of whose a session
// is (GET /me), which must go with that very session's token.
class StandInService : public mervana::platform::HttpClient {
public:
    const http::Request* request = nullptr;
    bool reachable = false;
    int exchanges = 0;

    mervana::platform::Exchange send(const std::string& method, const std::string& url,
                                     const http::Headers& headers, const std::string& body) override {
        ++exchanges;
        require(request != nullptr, "the service is called only while a request is handled");
        if (method == "GET" && url == std::string(kBaseUrl) + "/me" && request->target != "/me") {
            require(http::firstValue(headers, "Authorization") == http::firstValue(request->headers, "Authorization"),
                    "whose a session is is asked with that session's own token");
            mervana::platform::Exchange unanswered;
            unanswered.error = "Couldn't connect to server";
            return unanswered;
        }
        require(fromOwnPage(*request), "a request from another site never reaches the service");
        require(method == request->method && body == request->body, "the method and body are forwarded as they came");
        require(url == kBaseUrl + request->target, "the request URI is forwarded as it came");
        const auto path = http::percentDecode(http::splitTarget(request->target).first);
        require(path && cleanSegments(*path), "only clean paths are forwarded");
        const auto named = connectionTokens(request->headers);
        int encodings = 0;
        for (const auto& [name, value] : headers) {
            for (const auto hop : kHopByHop) require(!http::iequals(name, hop), "no header of one connection is forwarded");
            for (const auto& token : named)
                require(!http::iequals(name, token), "no header that Connection names is forwarded");
            if (http::iequals(name, "Accept-Encoding")) {
                ++encodings;
                require(value == "identity", "the service is asked for the body as it is");
            }
        }
        require(encodings == 1, "one Accept-Encoding is forwarded");

        mervana::platform::Exchange answer;
        if (!reachable || *path == "/me") {
            answer.error = "Couldn't connect to server";
            return answer;
        }
        answer.outcome = mervana::platform::Exchange::Outcome::Answered;
        answer.status = 200;
        answer.headers = {{"Content-Type", "application/json"}};
        answer.body = path->starts_with("/produtos")
                          ? R"([{"id":7,"estoque_nuvem":10,"preco":2.5},{"id":8,"estoque_nuvem":null}])"
                          : R"({"ok":true})";
        return answer;
    }
};

std::optional<http::Request> nextRequest(std::string_view& bytes) {
    bhttp::request_parser<bhttp::string_body> parser;
    // The server's limits, the body's smaller: its size changes nothing here.
    parser.header_limit(64u << 10);
    parser.body_limit(64u << 10);
    parser.eager(true);
    boost::beast::error_code ec;
    while (!bytes.empty() && !parser.is_done()) {
        const std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
        bytes.remove_prefix(used);
        if (ec || used == 0) break;
    }
    if (!parser.is_done()) {
        bytes = {};
        return std::nullopt;
    }
    auto message = parser.release();
    http::Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message)
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = std::move(message.body());
    return request;
}

// Handles a request and checks its answer; returns the answer.
http::Response handle(agent::Agent& agent, StandInService& service, const http::Request& request) {
    http::Response response;
    const int before = service.exchanges;
    service.request = &request;
    agent::handleRequest(agent, request, response);
    service.request = nullptr;
    require(response.status >= 100 && response.status <= 599, "every answer has a valid status");
    if (!fromOwnPage(request)) require(response.status == 403, "a request from another site is refused");
    // The stand-in service never redirects: redirects are the agent's own.
    if (response.status == 301 || response.status == 302)
        require(service.exchanges == before, "a request is redirected before anything is forwarded");
    return response;
}

// Follows the agent's redirects as a browser would: they end, and soon.
void followRedirects(agent::Agent& agent, StandInService& service, http::Request request,
                     http::Response response) {
    for (int hop = 0; response.status == 301 || response.status == 302; ++hop) {
        require(hop < 3, "redirects end within three steps");
        const auto location = http::firstValue(response.headers, "Location");
        require(location && location->starts_with('/'), "a redirect names a path of the agent");
        require(location->find_first_of("\r\n") == std::string::npos, "a redirect's location is one line");
        request.method = "GET";
        request.target = *location;
        request.body.clear();
        response = handle(agent, service, request);
    }
}

const mervana::EmbeddedFile kFiles[] = {{"index.html", "<!doctype html><title>Mervana</title>"},
                                        {"sw.js", "self.addEventListener('fetch', () => {});"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned answered = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    static const mervana::EmbeddedFiles files{kFiles};
    static const agent::Variant variant{agent::Variant::Kind::Desktop, std::chrono::milliseconds(1000), files};
    agent::Store store;
    store.dir = mervana::fuzz::scratchDir();
    StandInService service;
    agent::Agent agent{store, agent::Upstream{kBaseUrl, service}, variant};

    for (int i = 0; i < 8; ++i) {
        const auto request = nextRequest(bytes);
        if (!request) break;
        service.reachable = (answered >> i) & 1;
        followRedirects(agent, service, *request, handle(agent, service, *request));
    }
    return 0;
}
