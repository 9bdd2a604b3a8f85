/*
 * Answers a request after the upstream exchange has failed. It marks the store offline, then tries
 * a cached copy for a GET or queues the sale for a POST to /vendas; whatever neither branch
 * answers gets the 503 refusal. Cached copies and queued sales carry the X-Mervana-Offline header,
 * and so does the error for a sale that could not be written, while the plain refusal does not.
 */
#include "agent/src/offline.hpp"

#include "agent/src/sale_queue.hpp"
#include "common/json_writer.hpp"

namespace mervana::agent {
namespace {

constexpr const char* kOfflineMarker = "X-Mervana-Offline";

bool answerFromCache(Store& store, const std::string& requestUri, const std::string& session,
                     http::Response& response) {
    // The key is the method and the whole target, query included, just as proxy stores it:
    // "/produtos?unidade_id=3" and "/produtos?unidade_id=4" are separate copies.
    const auto entry = store.getCacheFor("GET " + requestUri, session);
    if (!entry) return false;
    response.status = entry->Status;
    // Only the content type goes back; ETag and Last-Modified would invite
    // conditional requests that an offline copy cannot answer.
    if (!entry->ContentType.empty()) response.headers.emplace_back("Content-Type", entry->ContentType);
    response.headers.emplace_back(kOfflineMarker, "1");
    response.body = entry->Body;
    return true;
}

http::Response queuedSale(const std::string& id) {
    http::Response res;
    res.headers = {{"Content-Type", "application/json"}, {kOfflineMarker, "1"}};
    res.body = "{\"offline\":true,\"queued\":true,\"local_id\":";
    // Appended as a JSON string, so the id brings its own quotes.
    json::appendString(res.body, id);
    res.body += '}';
    return res;
}

}  // namespace

http::Response offlineRefusal() {
    http::Response res = http::jsonDetail(
        503, "Sem internet e este conteúdo ainda não está disponível neste computador.");
    // The page reads the body as JSON whatever the label says.
    res.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    res.body += '\n';
    return res;
}

void offlineAnswer(Agent& agent, const http::Request& request, std::string_view path,
                   const std::string& authorization, http::Response& response) {
    Store& store = agent.store;
    {
        // The lock ends with this block because addSale takes store.mu itself further down.
        std::lock_guard lock(store.mu);
        store.online = false;
    }
    if (request.method == "GET" &&
        answerFromCache(store, request.target, sessionDigest(authorization), response))
        return;
    // The path is compared without its query, but addSale gets the full target, which is kept with
    // the queued sale.
    if (request.method == "POST" && path == "/vendas") {
        const auto sale = addSale(store, request.target, request.body, authorization);
        if (sale.outcome == AddedSale::Outcome::Queued) {
            response = queuedSale(sale.id);
            return;
        }
        // Outcomes not handled here, NotAllowed and NotAnObject, fall through to the general
        // refusal at the end.
        if (sale.outcome == AddedSale::Outcome::TooDeep) {
            response = http::jsonDetail(400, "Os dados da venda estão aninhados em profundidade excessiva.");
            return;
        }
        if (sale.outcome == AddedSale::Outcome::NotSaved) {
            response = http::jsonDetail(
                503, "Sem internet e não foi possível gravar a venda neste computador. "
                     "A venda NÃO foi salva; verifique o espaço em disco e tente novamente.");
            response.headers.emplace_back(kOfflineMarker, "1");
            return;
        }
    }
    response = offlineRefusal();
}

}  // namespace mervana::agent
