#pragma once
#include "agent/src/agent.hpp"

namespace mervana::agent {

// The agent's whole life: store, log, port, background tasks, serving.
// Returns the process exit status.
int runAgent(const Variant& variant);

}  // namespace mervana::agent
