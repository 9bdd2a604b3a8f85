#pragma once
// The agent's whole state: the data directory, the cache of successful
// remote reads, the queue of sales waiting to be sent, the captured token,
// the online flag and the time of the last synchronisation. The cache and
// the queue are mirrored in cache.json and queue.json, each rewritten whole:
// queue.json before a change to the queue is answered, cache.json by a
// thread of its own a moment after the cache changes (CacheWriter).

#include "agent/src/cache_writer.hpp"
#include "common/http_types.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervana::platform { struct System; }

namespace mervana::agent {

// One cached remote answer.
struct Cached {
    int Status = 0;
    std::string ContentType;
    http::Headers Headers;  // Content-Type, ETag, Last-Modified: first values, those present
    std::string Body;
    std::int64_t UpdatedAt = 0;
    // Digests of the sessions the service answered this read for, oldest
    // first: offline, the copy goes only to them.
    std::vector<std::string> Sessions;

    // Whether the session with this digest may read the copy offline.
    bool readableBy(const std::string& session) const;

    bool operator==(const Cached&) const = default;
};

// A cached answer is never changed in place: a change stores a new copy, so
// a reader holds its copy without holding the store's lock, and cache.json
// is written from a snapshot taken in the time of copying the map.
using CachedEntry = std::shared_ptr<const Cached>;
using CacheMap = std::map<std::string, CachedEntry>;

struct StockIndex;

// One sale waiting to be sent.
struct QueueItem {
    std::string ID;
    std::string Path;
    std::string Body;
    std::int64_t CreatedAt = 0;
    std::string LastError;
    std::int64_t Attempts = 0;
    // Who made the sale: the digest of its session and, when known, the
    // login of its user. It is sent later only on behalf of that user.
    std::string Session;
    std::string User;

    bool operator==(const QueueItem&) const = default;
};

// A session the service accepted while this agent runs; memory only.
struct KnownSession {
    std::string authorization;  // the Authorization value, "Bearer ..."
    std::string user;           // the login /me answered for it, when seen
    std::uint64_t lastUsed = 0;
    bool userAsked = false;     // the service was asked whose it is, this run
};

// Whether an answer is JSON (application/json, parameters allowed): the
// only kind of read the cache keeps. Pictures and downloaded files are
// relayed but not kept: no screen needs them offline, and cache.json is
// rewritten whole.
bool isJsonAnswer(const http::Headers& headers);

// Answers larger than this are relayed but never cached.
inline constexpr std::size_t kMaxCachedBody = 8u << 20;
// Sessions remembered per cached read, and sessions known in memory.
inline constexpr std::size_t kMaxSessionsPerEntry = 16;
inline constexpr std::size_t kMaxKnownSessions = 64;

// The digest that stands for a Bearer Authorization value (its token part),
// or empty for any other value.
std::string sessionDigest(std::string_view authorization);

// The login (usuario) that a /me answer names, or empty.
std::string userOfMe(std::string_view body);

// Reads whose answer depends on who asks (/me and below): their copy goes
// only to the sessions that were answered exactly that content.
bool isPersonalKey(std::string_view key);

struct Store {
    std::mutex mu;  // guards every field below and queue.json
    std::string dir;
    CacheMap cache;
    std::deque<QueueItem> queue;
    std::string token;
    bool online = false;
    std::int64_t lastSync = 0;
    // Sessions the service accepted, by digest; memory only.
    std::map<std::string, KnownSession> sessions;
    std::uint64_t sessionClock = 0;
    // A damaged queue.json that could not be set aside: never overwritten.
    bool queueFileBlocked = false;
    // Sessions given a copy whose write to cache.json has not finished, with
    // how many such writes are under way: a read that finds the session may
    // already read the copy waits for that write before it answers.
    std::map<std::string, int> unwrittenGrants;
    // Where the stock figures sit in the text of cached product lists, by
    // cache key: lets a queued sale lower them without decoding the list.
    std::map<std::string, std::shared_ptr<const StockIndex>> stockIndexes;

    // Stores a successful answer under key, given to the session with this
    // digest (none: nobody may read it offline); cache.json follows shortly.
    void putCache(const std::string& key, int status, const http::Headers& headers,
                  const std::string& body, const std::string& session = {});
    CachedEntry getCache(const std::string& key);
    // The copy under key when the session with this digest may read it.
    CachedEntry getCacheFor(const std::string& key, const std::string& session);

    // The service answered this Authorization value with a success. Returns
    // the session's digest, empty when the value is no Bearer one.
    std::string acceptSession(const std::string& authorization);
    // The service said whose session this is. Its sales queued without a
    // user (the agent did not know it then) are stamped with it, so they go
    // with that user's next session even once this one has ended.
    void setSessionUser(const std::string& authorization, const std::string& user);
    // Whether the agent should ask the service whose this session is: known
    // this run, its user unknown, not asked yet. Marks it asked.
    bool claimUserLookup(const std::string& session);
    // The service refused this Authorization value, or its user signed out:
    // it reads no copy and sends no sale any more.
    void forgetSession(const std::string& authorization);
    // The login of the session's user: from this run, or from the copy of
    // /me that was answered to that session.
    std::string sessionUserLocked(const std::string& session) const;

    // Trims a copy's readers to kMaxSessionsPerEntry, dropping the idlest.
    void dropIdleReadersLocked(std::vector<std::string>& readers) const;
    // The cache changed: cache.json is rewritten a moment later, off the
    // caller's path and without the store's lock.
    void cacheChangedLocked();
    // Writes cache.json now when it is behind memory (tests; shutting down).
    void flushCache();
    // Returns whether queue.json now holds the queue. A file renamed into
    // place whose flush the disk did not confirm counts as held (its sales
    // will be sent) and is noted in startup.log.
    bool saveQueueLocked();

    // Last, so that it stops first: its final write reads the cache above.
    std::unique_ptr<CacheWriter> cacheWriter;
};

// The data directory: APPDATA/Mervana, else ~/.mervana, else ".".
std::string appDataDir(const platform::System& system);

// Creates the data directory and reads cache.json and queue.json from it;
// a missing or malformed cache.json leaves the cache empty. An unreadable
// queue.json is kept aside under another name, never overwritten, and the
// sales that can be read from it are kept; notes gets a line saying so.
std::unique_ptr<Store> loadStore(const platform::System& system,
                                 std::vector<std::string>* notes = nullptr);

// 32 lower-case hex digits from the cryptographic random source, or "mv-"
// and the Unix time in nanoseconds when that source fails.
using RandomSource = std::optional<std::string> (*)(std::size_t);
std::string newID(RandomSource random);
std::string newID();

}  // namespace mervana::agent
