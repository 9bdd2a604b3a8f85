#include "agent/src/proxy.hpp"

#include "agent/src/offline.hpp"
#include "agent/src/synchroniser.hpp"

#include <thread>

namespace mervana::agent {

void proxy(Agent& agent, const http::Request& request, std::string_view path,
           http::Response& response) {
    Store& store = agent.store;
    captureToken(store, request.headers);
    auto answer = remoteRequest(agent.upstream, request.method, request.target, request.headers,
                                request.body);
    if (answer.outcome == platform::Exchange::Outcome::Failed) {
        offlineAnswer(agent, request, path, response);
        return;
    }
    {
        std::lock_guard lock(store.mu);
        store.online = true;
    }
    if (answer.outcome == platform::Exchange::Outcome::TooLarge) {
        // The service did answer, but relaying a cut body as a success would
        // hand the page corrupted data.
        response = http::jsonDetail(502, "A resposta do servidor excedeu o limite de 16 MiB.");
        return;
    }
    response.status = answer.status;
    copyHeaders(answer.headers, response.headers);
    response.body = std::move(answer.body);

    const bool success = answer.status >= 200 && answer.status <= 299;
    if (success && request.method == "GET")
        store.putCache("GET " + request.target, answer.status, answer.headers, response.body);
    if (success && path == "/me") {
        // A session has started: fetch what selling offline will need.
        std::string token;
        {
            std::lock_guard lock(store.mu);
            token = store.token;
        }
        std::thread([&store, upstream = agent.upstream, token] { warm(store, upstream, token); }).detach();
    }
}

}  // namespace mervana::agent
