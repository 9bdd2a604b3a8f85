#pragma once
// Opens the web client in a browser: Edge in app mode first for the desktop
// variant, the default browser first for the console variant.

#include "agent/src/agent.hpp"

#include <string>

namespace mervana::platform { struct System; }

namespace mervana::agent {

// Returns whether some browser process was started; the browser itself is
// not watched.
bool launchBrowser(Variant::Kind kind, const std::string& dataDir, const platform::System& system);

}  // namespace mervana::agent
