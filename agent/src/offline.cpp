#include "agent/src/offline.hpp"

namespace mervana::agent {

http::Response offlineRefusal() {
    http::Response res = http::jsonDetail(
        503, "Sem internet e este conteúdo ainda não está disponível neste computador.");
    // The page reads the body as JSON whatever the label says.
    res.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    res.body += '\n';
    return res;
}

void offlineAnswer(Agent& agent, const http::Request&, std::string_view, http::Response& response) {
    {
        std::lock_guard lock(agent.store.mu);
        agent.store.online = false;
    }
    response = offlineRefusal();
}

}  // namespace mervana::agent
