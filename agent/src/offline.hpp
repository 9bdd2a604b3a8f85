#pragma once
#include "agent/src/agent.hpp"
#include "common/http_types.hpp"

namespace mervana::agent {

// The answer to a request that the business service could not be reached
// for. Copies and the sale queue serve only the session that authorization
// (the request's Bearer value, or empty) names, when the service accepted it.
void offlineAnswer(Agent& agent, const http::Request& request, std::string_view path,
                   const std::string& authorization, http::Response& response);

// 503 with the fixed "no internet" detail, labelled plain text.
http::Response offlineRefusal();

}  // namespace mervana::agent
