#pragma once
#include "agent/src/store.hpp"
#include "common/http_types.hpp"

namespace mervana::agent {

// The agent's status document: desktop, last_sync, online, pendentes.
http::Response statusDocument(Store& store);

}  // namespace mervana::agent
