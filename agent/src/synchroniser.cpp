#include "agent/src/synchroniser.hpp"

#include "agent/platform/system.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <thread>

namespace mervana::agent {
namespace {

http::Headers backgroundHeaders(const std::string& token) {
    return {{"Content-Type", "application/json"}, {"Authorization", token}};
}

std::string refusalText(const platform::Exchange& answer) {
    const auto doc = nlohmann::json::parse(answer.body, nullptr, false);
    if (doc.is_object()) {
        const auto detail = doc.find("detail");
        if (detail != doc.end() && detail->is_string()) return detail->get<std::string>();
    }
    return "HTTP " + std::to_string(answer.status);
}

void setOnline(Store& store, bool online) {
    std::lock_guard lock(store.mu);
    store.online = online;
}

}  // namespace

void syncQueue(Store& store, const Upstream& upstream) {
    std::string token;
    std::deque<QueueItem> snapshot;
    {
        std::lock_guard lock(store.mu);
        if (store.token.empty() || store.queue.empty()) return;
        token = store.token;
        snapshot = store.queue;
    }
    const auto headers = backgroundHeaders(token);
    std::deque<QueueItem> kept;
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
        QueueItem& sale = snapshot[i];
        const auto answer = remoteRequest(upstream, "POST", sale.Path, headers, sale.Body);
        if (!answer.answered()) {
            // The service is unreachable: this sale and every later one wait,
            // in order, for the next pass.
            ++sale.Attempts;
            sale.LastError = answer.error;
            kept.insert(kept.end(), snapshot.begin() + static_cast<std::ptrdiff_t>(i), snapshot.end());
            setOnline(store, false);
            break;
        }
        setOnline(store, true);
        if (answer.status >= 200 && answer.status <= 299) continue;
        ++sale.Attempts;
        sale.LastError = refusalText(answer);
        kept.push_back(sale);
    }

    std::lock_guard lock(store.mu);
    // Only this pass removes sales, so the queue still starts with the
    // snapshot; whatever follows it was queued while the pass ran.
    kept.insert(kept.end(), store.queue.begin() + static_cast<std::ptrdiff_t>(snapshot.size()),
                store.queue.end());
    store.queue = std::move(kept);
    store.lastSync = platform::unixSeconds();
    store.saveQueueLocked();
}

void runSynchroniser(Store& store, const Upstream& upstream, std::chrono::milliseconds interval) {
    using clock = std::chrono::steady_clock;
    auto next = clock::now() + interval;
    for (;;) {
        std::this_thread::sleep_until(next);
        syncQueue(store, upstream);
        next += interval;
        const auto now = clock::now();
        // Ticks that fell during a long pass: the first waits, the rest are dropped.
        while (next + interval <= now) next += interval;
    }
}

void warm(Store& store, const Upstream& upstream, const std::string& token) {
    if (token.empty()) return;
    const auto headers = backgroundHeaders(token);
    const auto fetch = [&](const std::string& uri) -> std::optional<std::string> {
        auto answer = remoteRequest(upstream, "GET", uri, headers, {});
        if (!answer.answered() || answer.status < 200 || answer.status > 299) return std::nullopt;
        store.putCache("GET " + uri, answer.status, answer.headers, answer.body);
        return std::move(answer.body);
    };

    std::vector<std::int64_t> units;
    for (const char* uri : {"/me", "/me/permissoes", "/unidades", "/clientes"}) {
        const auto body = fetch(uri);
        if (!body || std::string_view(uri) != "/unidades") continue;
        const auto doc = nlohmann::json::parse(*body, nullptr, false);
        if (!doc.is_array() || !std::all_of(doc.begin(), doc.end(), [](const auto& u) { return u.is_object() || u.is_null(); }))
            continue;
        for (const auto& unit : doc) {
            if (unit.is_null()) continue;
            const auto id = unit.find("id");
            if (id != unit.end() && id->is_number())
                units.push_back(static_cast<std::int64_t>(std::trunc(id->template get<double>())));
        }
    }
    for (const auto unit : units)
        for (const char* path : {"/produtos", "/depositos", "/caixas-terminais", "/vendedores"})
            fetch(std::string(path) + "?unidade_id=" + std::to_string(unit));
}

}  // namespace mervana::agent
