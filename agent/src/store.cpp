#include "agent/src/store.hpp"

#include "agent/platform/system.hpp"
#include "agent/src/sha256.hpp"
#include "agent/src/startup_log.hpp"
#include "agent/src/store_files.hpp"
#include "common/json_reader.hpp"

#include <algorithm>

namespace mervana::agent {
namespace {

constexpr const char* kCacheFile = "cache.json";
constexpr const char* kQueueFile = "queue.json";

// The headers a cached answer keeps, in this order, first value only.
constexpr const char* kKeptHeaders[] = {"Content-Type", "ETag", "Last-Modified"};

}  // namespace

bool isJsonAnswer(const http::Headers& headers) {
    const std::string value = http::firstValue(headers, "Content-Type").value_or("");
    std::string_view type = std::string_view(value).substr(0, value.find(';'));
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return http::iequals(type, "application/json");
}

std::string userOfMe(std::string_view body) {
    const auto doc = json::read(body);
    if (!doc || !doc->is_object()) return {};
    const auto user = doc->find("usuario");
    return user != doc->end() && user->is_string() ? user->get<std::string>() : std::string();
}

void Store::putCache(const std::string& key, int status, const http::Headers& headers,
                     const std::string& body, const std::string& session) {
    if (body.size() > kMaxCachedBody) return;
    auto entry = std::make_shared<Cached>();
    entry->Status = status;
    for (const char* name : kKeptHeaders) {
        const auto value = http::firstValue(headers, name);
        if (value && !value->empty()) entry->Headers.emplace_back(name, *value);
    }
    entry->ContentType = http::firstValue(headers, "Content-Type").value_or("");

    // Comparing and copying a list of megabytes happens outside the lock;
    // the lock is taken again only to swap the copy in.
    for (;;) {
        CachedEntry current;
        bool grantUnwritten = false;
        {
            std::lock_guard lock(mu);
            if (const auto it = cache.find(key); it != cache.end()) current = it->second;
            grantUnwritten = !session.empty() && unwrittenGrants.count(session) != 0;
        }
        const bool sameContent = current && current->Status == entry->Status &&
                                 current->ContentType == entry->ContentType &&
                                 current->Headers == entry->Headers && current->Body == body;
        const bool knownReader = session.empty() || (current && current->readableBy(session));
        // The same answer again changes nothing worth a rewrite of the whole
        // file, which would otherwise cost every repeated read a disk write;
        // updated_at then tells when this content was stored.
        if (sameContent && knownReader) {
            // Another thread (the warmer, most often) gave this session the
            // copy a moment ago and is still writing it: this answer must not
            // reach the till before that write reaches the disk either.
            if (grantUnwritten) flushCache();
            return;
        }
        if (sameContent) {
            entry->Body = current->Body;
            entry->UpdatedAt = current->UpdatedAt;
            entry->Sessions = current->Sessions;
        } else {
            if (entry->Body.size() != body.size() || entry->Body != body) entry->Body = body;
            entry->UpdatedAt = platform::unixSeconds();
            // Another person's /me must not be handed to whoever read it before.
            entry->Sessions.clear();
            if (current && !isPersonalKey(key)) entry->Sessions = current->Sessions;
        }
        if (!session.empty() && !entry->readableBy(session)) entry->Sessions.push_back(session);
        // A session that may now read this copy offline, which it could not
        // before: that reaches the disk before the answer does, so an agent
        // that dies a moment later still sells for that till offline.
        const bool grantsAccess = !session.empty() && !(current && current->readableBy(session));
        {
            std::lock_guard lock(mu);
            auto& slot = cache[key];
            // Another writer came first: work again from what it stored.
            if (slot != current) continue;
            dropIdleReadersLocked(entry->Sessions);
            slot = std::move(entry);
            if (grantsAccess) ++unwrittenGrants[session];
            cacheChangedLocked();
        }
        if (grantsAccess || grantUnwritten) flushCache();
        if (grantsAccess) {
            std::lock_guard lock(mu);
            if (const auto it = unwrittenGrants.find(session); it != unwrittenGrants.end() && --it->second == 0)
                unwrittenGrants.erase(it);
        }
        return;
    }
}

void Store::dropIdleReadersLocked(std::vector<std::string>& readers) const {
    // The session used longest ago goes first, and one not seen since the
    // agent started before any seen: a till signed in all week must not lose
    // its copies to a day of other sign-ins.
    const auto lastUsed = [&](const std::string& digest) -> std::uint64_t {
        const auto it = sessions.find(digest);
        return it == sessions.end() ? 0 : it->second.lastUsed;
    };
    while (readers.size() > kMaxSessionsPerEntry)
        readers.erase(std::min_element(readers.begin(), readers.end(), [&](const auto& a, const auto& b) {
            return lastUsed(a) < lastUsed(b);
        }));
}

CachedEntry Store::getCache(const std::string& key) {
    std::lock_guard lock(mu);
    const auto it = cache.find(key);
    return it == cache.end() ? nullptr : it->second;
}

bool Cached::readableBy(const std::string& session) const {
    return !session.empty() && std::find(Sessions.begin(), Sessions.end(), session) != Sessions.end();
}

CachedEntry Store::getCacheFor(const std::string& key, const std::string& session) {
    std::lock_guard lock(mu);
    const auto it = cache.find(key);
    if (it == cache.end() || !it->second->readableBy(session)) return nullptr;
    return it->second;
}

std::string Store::acceptSession(const std::string& authorization) {
    const std::string digest = sessionDigest(authorization);
    if (digest.empty()) return digest;
    std::lock_guard lock(mu);
    auto& known = sessions[digest];
    known.authorization = authorization;
    known.lastUsed = ++sessionClock;
    if (sessions.size() > kMaxKnownSessions) {
        const auto oldest = std::min_element(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
            return a.second.lastUsed < b.second.lastUsed;
        });
        sessions.erase(oldest);
    }
    return digest;
}

void Store::setSessionUser(const std::string& authorization, const std::string& user) {
    const std::string digest = sessionDigest(authorization);
    std::lock_guard lock(mu);
    const auto it = sessions.find(digest);
    if (it != sessions.end()) it->second.user = user;
    if (digest.empty() || user.empty()) return;
    bool stamped = false;
    for (auto& sale : queue)
        if (sale.Session == digest && sale.User.empty()) {
            sale.User = user;
            stamped = true;
        }
    // Unsaved, the stamp is only lost to a crash: the sale is sent anyway
    // while this session lasts, and stamped again when it is seen again.
    if (stamped) saveQueueLocked();
}

bool Store::claimUserLookup(const std::string& session) {
    std::lock_guard lock(mu);
    const auto it = sessions.find(session);
    if (it == sessions.end() || !it->second.user.empty() || it->second.userAsked) return false;
    it->second.userAsked = true;
    return true;
}

void Store::forgetSession(const std::string& authorization) {
    const std::string digest = sessionDigest(authorization);
    if (digest.empty()) return;
    std::vector<std::pair<std::string, CachedEntry>> readable;
    {
        std::lock_guard lock(mu);
        sessions.erase(digest);
        if (sessionDigest(token) == digest) token.clear();
        for (const auto& [key, entry] : cache)
            if (entry->readableBy(digest)) readable.emplace_back(key, entry);
    }
    // The copies (megabytes for product lists) are made without the lock; an
    // entry replaced meanwhile is copied again under it, which is rare.
    const auto without = [&](const Cached& entry) {
        auto copy = std::make_shared<Cached>(entry);
        copy->Sessions.erase(std::find(copy->Sessions.begin(), copy->Sessions.end(), digest));
        return copy;
    };
    std::vector<CachedEntry> copies;
    for (const auto& [key, entry] : readable) copies.push_back(without(*entry));
    bool changed = false;
    {
        std::lock_guard lock(mu);
        for (std::size_t i = 0; i < readable.size(); ++i) {
            const auto it = cache.find(readable[i].first);
            if (it == cache.end() || !it->second->readableBy(digest)) continue;
            it->second = it->second == readable[i].second ? copies[i] : without(*it->second);
            changed = true;
        }
        if (changed) cacheChangedLocked();
    }
    // A session that ended must not read copies again after a crash.
    if (changed) flushCache();
}

std::string Store::sessionUserLocked(const std::string& session) const {
    if (const auto it = sessions.find(session); it != sessions.end() && !it->second.user.empty())
        return it->second.user;
    // After a restart while offline the copy of /me still tells whose it is.
    const auto me = cache.find("GET /me");
    if (me == cache.end() || !me->second->readableBy(session)) return {};
    return userOfMe(me->second->Body);
}

void Store::cacheChangedLocked() {
    if (!cacheWriter) {
        // The file is rendered from a copy of the map, which only shares the
        // entries: the store's lock is held for that copy, not for the
        // encoding or the disk.
        cacheWriter = std::make_unique<CacheWriter>(platform::joinPath(dir, kCacheFile), [this] {
            CacheMap snapshot;
            {
                std::lock_guard lock(mu);
                snapshot = cache;
            }
            return encodeCacheFile(snapshot);
        });
    }
    cacheWriter->changed();
}

void Store::flushCache() {
    CacheWriter* writer = nullptr;
    {
        std::lock_guard lock(mu);
        writer = cacheWriter.get();
    }
    if (writer) writer->flush();
}

bool Store::saveQueueLocked() {
    // Queued sales are money: the file is flushed to the disk before the
    // caller answers anyone.
    if (queueFileBlocked) return false;
    const std::string path = platform::joinPath(dir, kQueueFile);
    switch (platform::writeFileAtomic(path, encodeQueueFile(queue), true)) {
    case platform::WriteResult::Failed: return false;
    case platform::WriteResult::Written: return true;
    case platform::WriteResult::NotFlushed:
        // The new file is in place and its sales will be sent: only a power
        // cut before the disk catches up could lose it, which is worth a line.
        log::line("fila de vendas gravada sem confirmacao do disco: " + path);
        return true;
    }
    return false;
}

std::string appDataDir(const platform::System& system) {
    if (const auto appData = system.getEnv("APPDATA"); appData && !appData->empty())
        return platform::joinPath(*appData, "Mervana");
    if (const auto home = system.homeDir()) return platform::joinPath(*home, ".mervana");
    return ".";
}

namespace {

// Queued sales are money: a queue file that cannot be read whole is kept
// under a name of its own, and the sales that can be read stay queued.
void loadQueue(Store& store, std::vector<std::string>* notes) {
    const std::string path = platform::joinPath(store.dir, kQueueFile);
    std::string text;
    if (!platform::readFile(path, text)) return;
    if (auto queue = decodeQueueFile(text)) {
        store.queue = std::move(*queue);
        return;
    }
    store.queue = salvageQueueFile(text);
    std::string aside;
    for (int n = 0; n < 1000; ++n) {
        aside = path + ".danificado-" + std::to_string(platform::unixSeconds()) + (n ? "-" + std::to_string(n) : "");
        if (platform::renameNoReplace(path, aside)) break;
        aside.clear();
    }
    const std::string recovered = std::to_string(store.queue.size()) + " venda(s) recuperada(s)";
    if (aside.empty()) {
        // The damaged file stays where it is; nothing may overwrite it, so
        // the queue is kept in memory only until it can be set aside.
        if (notes) notes->push_back("fila de vendas danificada e nao foi possivel guarda-la: " + path + "; " + recovered);
        store.queueFileBlocked = true;
        return;
    }
    if (notes) notes->push_back("fila de vendas danificada guardada como " + aside + "; " + recovered);
    if (!store.queue.empty()) store.saveQueueLocked();
}

}  // namespace

std::unique_ptr<Store> loadStore(const platform::System& system, std::vector<std::string>* notes) {
    auto store = std::make_unique<Store>();
    store->dir = appDataDir(system);
    platform::makeDirs(store->dir, 0700);
    std::string text;
    if (platform::readFile(platform::joinPath(store->dir, kCacheFile), text))
        if (auto cache = decodeCacheFile(text))
            for (auto& [key, entry] : *cache) store->cache.emplace(key, std::make_shared<const Cached>(std::move(entry)));
    loadQueue(*store, notes);
    return store;
}

std::string sessionDigest(std::string_view authorization) {
    const auto token = http::bearerToken(authorization);
    return token ? sha256Hex(*token) : std::string();
}

bool isPersonalKey(std::string_view key) {
    if (!key.starts_with("GET /me")) return false;
    const auto rest = key.substr(7);
    return rest.empty() || rest.front() == '/' || rest.front() == '?';
}

std::string newID() { return newID(platform::randomBytes); }

std::string newID(RandomSource random) {
    const auto bytes = random(16);
    if (!bytes) return "mv-" + std::to_string(platform::unixNanoseconds());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (const char c : *bytes) {
        const auto b = static_cast<unsigned char>(c);
        id += kHex[b >> 4];
        id += kHex[b & 0xF];
    }
    return id;
}

}  // namespace mervana::agent
