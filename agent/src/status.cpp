/*
 * Builds the status JSON under the store's lock, so the sync time, the online flag and the queue
 * length belong to the same moment.
 */
#include "agent/src/status.hpp"

namespace mervana::agent {

http::Response statusDocument(Store& store) {
    http::Response res;
    res.headers.emplace_back("Content-Type", "application/json");
    std::lock_guard lock(store.mu);
    res.body = "{\"desktop\":true,\"last_sync\":" + std::to_string(store.lastSync) +
               ",\"online\":" + (store.online ? "true" : "false") +
               ",\"pendentes\":" + std::to_string(store.queue.size()) + "}\n";
    return res;
}

}  // namespace mervana::agent
