#pragma once
#include "agent/src/agent.hpp"
#include "common/http_types.hpp"

namespace mervana::agent {

// Forwards a browser request to the business service and relays its answer,
// keeping successful GET answers in the cache. When the service cannot be
// reached, the offline answers take over.
void proxy(Agent& agent, const http::Request& request, std::string_view path,
           http::Response& response);

}  // namespace mervana::agent
