#include "agent/src/synchroniser.hpp"

#include "agent/platform/system.hpp"

#include "common/json_reader.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace mervana::agent {
namespace {

constexpr const char* kWaitingForSeller =
    "Aguardando quem fez a venda entrar novamente neste computador para enviá-la.";

http::Headers backgroundHeaders(const std::string& token) {
    return {{"Content-Type", "application/json"}, {"Authorization", token}};
}

std::string refusalText(const platform::Exchange& answer) {
    const auto doc = json::read(answer.body);
    if (doc && doc->is_object()) {
        const auto detail = doc->find("detail");
        if (detail != doc->end() && detail->is_string()) return detail->get<std::string>();
    }
    return "HTTP " + std::to_string(answer.status);
}

// The Authorization a sale goes with: its own session's, else the latest
// session of the same user; never another user's. Sales queued before sales
// remembered who made them go with the last captured token, as they always did.
std::string senderOf(const QueueItem& sale, const std::map<std::string, KnownSession>& sessions,
                     const std::string& lastToken) {
    if (sale.Session.empty() && sale.User.empty()) return lastToken;
    if (const auto own = sessions.find(sale.Session); own != sessions.end()) return own->second.authorization;
    const KnownSession* latest = nullptr;
    for (const auto& [digest, known] : sessions)
        if (!sale.User.empty() && known.user == sale.User && (!latest || known.lastUsed > latest->lastUsed))
            latest = &known;
    return latest ? latest->authorization : std::string();
}

void setOnline(Store& store, bool online) {
    std::lock_guard lock(store.mu);
    store.online = online;
}

}  // namespace

UserLookup learnSessionUser(Store& store, const Upstream& upstream, const std::string& authorization) {
    const auto answer = remoteRequest(upstream, "GET", "/me", backgroundHeaders(authorization), {});
    if (!answer.answered()) return UserLookup::Unreachable;
    if (answer.status == 401) store.forgetSession(authorization);
    if (answer.status < 200 || answer.status > 299) return UserLookup::NotLearnt;
    const std::string user = userOfMe(answer.body);
    if (user.empty()) return UserLookup::NotLearnt;
    store.setSessionUser(authorization, user);
    return UserLookup::Learnt;
}

void syncQueue(Store& store, const Upstream& upstream) {
    std::string lastToken;
    std::map<std::string, KnownSession> sessions;
    std::deque<QueueItem> snapshot;
    {
        std::lock_guard lock(store.mu);
        if ((store.token.empty() && store.sessions.empty()) || store.queue.empty()) return;
        lastToken = store.token;
        sessions = store.sessions;
        snapshot = store.queue;
    }
    // Sales waiting for their user's session, while sessions whose user the
    // agent missed are live: ask the service whose those are first.
    const bool someoneWaits = std::any_of(snapshot.begin(), snapshot.end(), [&](const QueueItem& sale) {
        return senderOf(sale, sessions, lastToken).empty();
    });
    if (someoneWaits) {
        bool learnt = false;
        for (const auto& [digest, known] : sessions) {
            if (!known.user.empty()) continue;
            const auto lookup = learnSessionUser(store, upstream, known.authorization);
            if (lookup == UserLookup::Unreachable) break;
            learnt = learnt || lookup == UserLookup::Learnt;
        }
        if (learnt) {
            std::lock_guard lock(store.mu);
            sessions = store.sessions;
            snapshot.assign(store.queue.begin(), store.queue.begin() + static_cast<std::ptrdiff_t>(snapshot.size()));
        }
    }
    std::deque<QueueItem> kept;
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
        QueueItem& sale = snapshot[i];
        const std::string authorization = senderOf(sale, sessions, lastToken);
        if (authorization.empty()) {
            // Its user has no live session here yet: it waits, untried, and
            // the sales of others go on.
            sale.LastError = kWaitingForSeller;
            kept.push_back(sale);
            continue;
        }
        auto headers = backgroundHeaders(authorization);
        // Tells the service this sale was made earlier, at its feita_em, and
        // was kept here while it could not be reached.
        headers.emplace_back("X-Mervana-Replay", "1");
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
        if (answer.status == 401) {
            // An ended session is not tried again, by this pass or a later one.
            store.forgetSession(authorization);
            sessions.erase(sessionDigest(authorization));
            if (lastToken == authorization) lastToken.clear();
        }
        ++sale.Attempts;
        sale.LastError = refusalText(answer);
        kept.push_back(sale);
    }

    std::lock_guard lock(store.mu);
    // Only this pass removes sales, so the queue still starts with the
    // snapshot; whatever follows it was queued while the pass ran.
    kept.insert(kept.end(), store.queue.begin() + static_cast<std::ptrdiff_t>(snapshot.size()),
                store.queue.end());
    // A user learnt while the pass ran is kept on the sales it sent nothing for.
    for (auto& sale : kept)
        if (sale.User.empty())
            if (const auto known = store.sessions.find(sale.Session);
                known != store.sessions.end() && !known->second.user.empty())
                sale.User = known->second.user;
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
    const std::string session = sessionDigest(token);
    bool refused = false;
    const auto fetch = [&](const std::string& uri) -> std::optional<std::string> {
        if (refused) return std::nullopt;
        auto answer = remoteRequest(upstream, "GET", uri, headers, {});
        if (answer.answered() && answer.status == 401) {
            store.forgetSession(token);
            refused = true;
        }
        if (!answer.answered() || answer.status < 200 || answer.status > 299) return std::nullopt;
        store.putCache("GET " + uri, answer.status, answer.headers, answer.body, session);
        return std::move(answer.body);
    };

    std::vector<std::int64_t> units;
    for (const char* uri : {"/me", "/me/permissoes", "/unidades", "/clientes"}) {
        const auto body = fetch(uri);
        if (body && std::string_view(uri) == "/me") store.setSessionUser(token, userOfMe(*body));
        if (!body || std::string_view(uri) != "/unidades") continue;
        const auto doc = json::read(*body);
        if (!doc || !doc->is_array() ||
            !std::all_of(doc->begin(), doc->end(), [](const auto& u) { return u.is_object() || u.is_null(); }))
            continue;
        for (const auto& unit : *doc) {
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
