#include "agent/src/proxy.hpp"

#include "agent/src/offline.hpp"
#include "agent/src/synchroniser.hpp"

#include <thread>

namespace mervana::agent {

void proxy(Agent& agent, const http::Request& request, std::string_view path,
           http::Response& response) {
    Store& store = agent.store;
    captureToken(store, request.headers);
    const std::string authorization = bearerAuthorization(request.headers);
    // Signing out ends the session for the agent too, whether or not the
    // service hears of it.
    const bool signingOut = path == "/auth/logout";
    auto answer = remoteRequest(agent.upstream, request.method, request.target, request.headers,
                                request.body);
    if (answer.outcome == platform::Exchange::Outcome::Failed) {
        if (signingOut) store.forgetSession(authorization);
        offlineAnswer(agent, request, path, authorization, response);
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
    // A refused token reads no copy and sends no sale any more.
    std::string session;
    if (signingOut || answer.status == 401) store.forgetSession(authorization);
    else if (success) session = store.acceptSession(authorization);
    if (success && request.method == "GET" && isJsonAnswer(answer.headers))
        store.putCache("GET " + request.target, answer.status, answer.headers, response.body, session);
    if (success && path != "/me" && !session.empty() && store.claimUserLookup(session)) {
        // A session met for the first time since the agent started (the page
        // outlived it) and never through /me: ask whose it is now, while the
        // service answers, so that a sale it queues offline later carries its
        // user and is sent with that user's next session if this one ends.
        learnSessionUser(store, agent.upstream, authorization);
    }
    if (success && path == "/me") {
        // A session has started: fetch what selling offline will need, on
        // behalf of the session that asked.
        store.setSessionUser(authorization, userOfMe(response.body));
        std::string token = authorization;
        if (token.empty()) {
            std::lock_guard lock(store.mu);
            token = store.token;
        }
        std::thread([&store, upstream = agent.upstream, token] { warm(store, upstream, token); }).detach();
    }
}

}  // namespace mervana::agent
