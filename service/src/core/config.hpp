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
    // The state authorisers of electronic invoices: one https address that
    // takes every web service instead of the authorisers' table
    // (MERVANA_NFE_AUTORIZADOR_URL; tests point it at their stand-in), the
    // trust anchors for the authoriser's TLS certificate
    // (MERVANA_NFE_CA_FILE; ICP-Brasil's roots are not in the system's
    // store), and how long one exchange may take.
    std::optional<std::string> nfeAuthoriserUrl;
    std::optional<std::string> nfeCaFile;
    long nfeTimeoutSeconds = 30;
};

}  // namespace mervana::service
