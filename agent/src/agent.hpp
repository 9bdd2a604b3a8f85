#pragma once
// What the request handlers of one running agent share.

#include "agent/src/store.hpp"
#include "agent/src/upstream.hpp"
#include "common/embedded_files.hpp"

#include <chrono>
#include <string>

namespace mervana::agent {

inline constexpr const char* kListenHost = "127.0.0.1";
inline constexpr unsigned short kListenPort = 48765;
inline constexpr const char* kListenAddress = "127.0.0.1:48765";
inline constexpr const char* kAppUrl = "http://127.0.0.1:48765/app/";

// The two executables are one program built twice; this is all they differ in.
struct Variant {
    enum class Kind { Desktop, Console };
    Kind kind;
    std::chrono::milliseconds upstreamTimeout;
    const EmbeddedFiles& frontend;
};

struct Agent {
    Store& store;
    Upstream upstream;
    const Variant& variant;
};

}  // namespace mervana::agent
