#include "agent/src/store.hpp"

#include "agent/platform/system.hpp"
#include "agent/src/store_files.hpp"

namespace mervana::agent {
namespace {

constexpr const char* kCacheFile = "cache.json";
constexpr const char* kQueueFile = "queue.json";

// The headers a cached answer keeps, in this order, first value only.
constexpr const char* kKeptHeaders[] = {"Content-Type", "ETag", "Last-Modified"};

}  // namespace

void Store::putCache(const std::string& key, int status, const http::Headers& headers,
                     const std::string& body) {
    if (body.size() > kMaxCachedBody) return;
    Cached entry;
    entry.Status = status;
    for (const char* name : kKeptHeaders) {
        const auto value = http::firstValue(headers, name);
        if (value && !value->empty()) entry.Headers.emplace_back(name, *value);
    }
    entry.ContentType = http::firstValue(headers, "Content-Type").value_or("");
    entry.Body = body;

    std::lock_guard lock(mu);
    auto& slot = cache[key];
    // The same answer again changes nothing worth a rewrite of the whole
    // file, which would otherwise cost every repeated read a disk write;
    // updated_at then tells when this content was stored.
    entry.UpdatedAt = slot.UpdatedAt;
    if (slot == entry) return;
    entry.UpdatedAt = platform::unixSeconds();
    slot = std::move(entry);
    saveCacheLocked();
}

std::optional<Cached> Store::getCache(const std::string& key) {
    std::lock_guard lock(mu);
    const auto it = cache.find(key);
    if (it == cache.end()) return std::nullopt;
    return it->second;
}

void Store::saveCacheLocked() {
    // A failed write leaves memory ahead of the file until the next one.
    platform::writeFileAtomic(platform::joinPath(dir, kCacheFile), encodeCacheFile(cache), false);
}

bool Store::saveQueueLocked() {
    // Queued sales are money: the file is flushed to the disk before the
    // caller answers anyone.
    return platform::writeFileAtomic(platform::joinPath(dir, kQueueFile), encodeQueueFile(queue), true);
}

std::string appDataDir(const platform::System& system) {
    if (const auto appData = system.getEnv("APPDATA"); appData && !appData->empty())
        return platform::joinPath(*appData, "Mervana");
    if (const auto home = system.homeDir()) return platform::joinPath(*home, ".mervana");
    return ".";
}

std::unique_ptr<Store> loadStore(const platform::System& system) {
    auto store = std::make_unique<Store>();
    store->dir = appDataDir(system);
    platform::makeDirs(store->dir, 0700);
    std::string text;
    if (platform::readFile(platform::joinPath(store->dir, kCacheFile), text))
        if (auto cache = decodeCacheFile(text)) store->cache = std::move(*cache);
    if (platform::readFile(platform::joinPath(store->dir, kQueueFile), text))
        if (auto queue = decodeQueueFile(text)) store->queue = std::move(*queue);
    return store;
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
