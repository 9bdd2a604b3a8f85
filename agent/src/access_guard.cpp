/*
 * Compares a request's Host and Origin headers with fixed lists of the agent's loopback addresses
 * and answers 403 when one does not match.
 */
#include "agent/src/access_guard.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace mervana::agent {
namespace {

// The port repeats kListenPort in agent.hpp; if only that one changed, requests naming the new
// port would be refused.
constexpr std::array<std::string_view, 2> kHosts = {"127.0.0.1:48765", "localhost:48765"};
constexpr std::array<std::string_view, 2> kOrigins = {"http://127.0.0.1:48765",
                                                      "http://localhost:48765"};

template <std::size_t N>
bool oneOf(const std::string& value, const std::array<std::string_view, N>& allowed) {
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](std::string_view a) { return http::iequals(value, a); });
}

}  // namespace

std::optional<http::Response> refuseForeignRequest(const http::Request& request) {
    const auto hosts = http::allValues(request.headers, "Host");
    if (hosts.size() != 1 || !oneOf(hosts.front(), kHosts))
        return http::jsonDetail(403, "Acesso recusado: endereço do agente local inválido.");
    // Without an Origin header the loop has nothing to check and the request passes; "null" is
    // refused like a foreign origin.
    for (const auto& origin : http::allValues(request.headers, "Origin"))
        if (!oneOf(origin, kOrigins))
            return http::jsonDetail(403, "Acesso recusado: origem não autorizada.");
    return std::nullopt;
}

}  // namespace mervana::agent
