#pragma once
#include <optional>
#include <string>
#include <vector>

namespace mervana::service {

struct ServiceConfig {
    std::string dataDir;
    // smtp:// or smtps:// URL with credentials; without it, messages are
    // written to the outbox folder of the data directory.
    std::optional<std::string> smtpUrl;
    std::string smtpFrom = "nao-responda@mervana.local";
    // Host names the service answers by beyond the loopback ones, in lower
    // case (--allow-host); see request_guard.hpp.
    std::vector<std::string> allowedHosts;
};

}  // namespace mervana::service
