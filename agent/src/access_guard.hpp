#pragma once
// The agent listens on loopback, but any web page the user opens can make
// the browser send it requests. Only requests addressed to the agent by its
// own name, and sent by its own page when they say where they come from,
// are served; a forged sale could otherwise be queued and later sent with
// the user's real token.

#include "common/http_types.hpp"

#include <optional>

namespace mervana::agent {

// The 403 answer for a request from elsewhere, or nothing when it may pass.
std::optional<http::Response> refuseForeignRequest(const http::Request& request);

}  // namespace mervana::agent
