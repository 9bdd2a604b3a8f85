#pragma once
#include <optional>
#include <string>

namespace mervana::service {

struct ServiceConfig {
    std::string dataDir;
    // smtp:// or smtps:// URL with credentials; without it, messages are
    // written to the outbox folder of the data directory.
    std::optional<std::string> smtpUrl;
    std::string smtpFrom = "nao-responda@mervana.local";
};

}  // namespace mervana::service
