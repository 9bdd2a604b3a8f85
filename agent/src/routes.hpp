#pragma once
#include "agent/src/agent.hpp"
#include "common/http_types.hpp"

namespace mervana::agent {

// Routes one browser request: the access check, path normalisation with
// redirects, then the web client, the status document or the proxy.
void handleRequest(Agent& agent, const http::Request& request, http::Response& response);

}  // namespace mervana::agent
