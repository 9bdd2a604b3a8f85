/*
 * Takes a request through the access check, decoding and path cleaning before any route is
 * compared, so the routes see one spelling of each path. Whatever is not a redirect, the status
 * document or an embedded file goes to the proxy.
 */
#include "agent/src/routes.hpp"

#include "agent/src/access_guard.hpp"
#include "agent/src/path_clean.hpp"
#include "agent/src/proxy.hpp"
#include "agent/src/status.hpp"

namespace mervana::agent {
namespace {

http::Response redirect(int status, std::string location) {
    http::Response res;
    res.status = status;
    res.headers.emplace_back("Location", std::move(location));
    return res;
}

std::string withQuery(std::string path, std::string_view query) {
    if (!query.empty()) {
        path += '?';
        path += query;
    }
    return path;
}

}  // namespace

void handleRequest(Agent& agent, const http::Request& request, http::Response& response) {
    if (auto refusal = refuseForeignRequest(request)) {
        response = std::move(*refusal);
        return;
    }
    const auto [rawPath, query] = http::splitTarget(request.target);
    // A target without a leading slash ends in the same 400 as a failed decoding.
    const auto path = rawPath.starts_with('/') ? http::percentDecode(rawPath) : std::nullopt;
    if (!path) {
        response = http::jsonDetail(400, "Endereço de requisição inválido.");
        return;
    }
    // Only clean paths are routed, so the proxy never forwards "..".
    if (const std::string clean = cleanPath(*path); clean != *path) {
        // The path was decoded above, so it is escaped again for the Location header;
        // "/app/../vendas?x=1" redirects to "/vendas?x=1".
        response = redirect(301, withQuery(http::escapePath(clean), query));
        return;
    }
    if (*path == "/app") {
        response = redirect(301, withQuery("/app/", query));
        return;
    }
    if (*path == "/") {
        response = redirect(302, "/app/");
        return;
    }
    if (*path == "/desktop/status") {
        response = statusDocument(agent.store);
        return;
    }
    // Tested on the clean path, so "/app/../vendas" cannot match this prefix.
    if (path->starts_with("/app/")) {
        response = serveEmbedded(agent.variant.frontend, *path);
        return;
    }
    proxy(agent, request, *path, response);
}

}  // namespace mervana::agent
