#pragma once
// The agent's whole state: the data directory, the cache of successful
// remote reads, the queue of sales waiting to be sent, the captured token,
// the online flag and the time of the last synchronisation. The cache and
// the queue are mirrored in cache.json and queue.json, rewritten whole after
// every change.

#include "common/http_types.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mervana::platform { struct System; }

namespace mervana::agent {

// One cached remote answer.
struct Cached {
    int Status = 0;
    std::string ContentType;
    http::Headers Headers;  // Content-Type, ETag, Last-Modified: first values, those present
    std::string Body;
    std::int64_t UpdatedAt = 0;

    bool operator==(const Cached&) const = default;
};

// One sale waiting to be sent.
struct QueueItem {
    std::string ID;
    std::string Path;
    std::string Body;
    std::int64_t CreatedAt = 0;
    std::string LastError;
    std::int64_t Attempts = 0;

    bool operator==(const QueueItem&) const = default;
};

// Answers larger than this are relayed but never cached.
inline constexpr std::size_t kMaxCachedBody = 8u << 20;

struct Store {
    std::mutex mu;  // guards every field below and both files
    std::string dir;
    std::map<std::string, Cached> cache;
    std::deque<QueueItem> queue;
    std::string token;
    bool online = false;
    std::int64_t lastSync = 0;

    // Stores a successful answer under key and rewrites cache.json.
    void putCache(const std::string& key, int status, const http::Headers& headers,
                  const std::string& body);
    std::optional<Cached> getCache(const std::string& key);

    void saveCacheLocked();
    // Returns whether queue.json reached the disk, flushed.
    bool saveQueueLocked();
};

// The data directory: APPDATA/Mervana, else ~/.mervana, else ".".
std::string appDataDir(const platform::System& system);

// Creates the data directory and reads cache.json and queue.json from it;
// a missing or malformed file leaves that part empty.
std::unique_ptr<Store> loadStore(const platform::System& system);

// 32 lower-case hex digits from the cryptographic random source, or "mv-"
// and the Unix time in nanoseconds when that source fails.
using RandomSource = std::optional<std::string> (*)(std::size_t);
std::string newID(RandomSource random);
std::string newID();

}  // namespace mervana::agent
