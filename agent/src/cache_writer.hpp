#pragma once
// Keeps cache.json behind memory by at most a moment, off every request's
// path: a change only marks the file stale, and a thread of its own rewrites
// it once changes have stopped coming for the delay, so a burst of sales or
// of refreshed lists costs one write. Losing the last moment's changes to a
// crash costs nothing that the next read from the service does not rebuild.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace mervana::agent {

// A quiet second after the last change, and at most half a minute after
// the first of a steady stream: each write is some 30 MB on a big shop,
// and while it reaches the disk a sale's flush of queue.json waits behind
// it, so a cashier selling back to back meets it at most twice a minute.
inline constexpr auto kCacheWriteDelay = std::chrono::milliseconds(1000);
inline constexpr auto kCacheWriteLongest = std::chrono::milliseconds(30000);

class CacheWriter {
public:
    // render gives the whole file's text; it is called on the writer's
    // thread or on flush's caller, never while changed() runs.
    CacheWriter(std::string path, std::function<std::string()> render,
                std::chrono::milliseconds delay = kCacheWriteDelay,
                std::chrono::milliseconds longest = kCacheWriteLongest);
    // Stops the thread and writes what is still pending.
    ~CacheWriter();
    CacheWriter(const CacheWriter&) = delete;
    CacheWriter& operator=(const CacheWriter&) = delete;

    // Marks the file stale. Never waits for the disk.
    void changed();
    // Writes the file now when it is stale, after any write in progress.
    void flush();
    // Writes finished since the start, failed ones included.
    std::uint64_t writes() const;

private:
    void run();
    void writeIfStale();

    const std::string path_;
    const std::function<std::string()> render_;
    const std::chrono::milliseconds delay_;
    const std::chrono::milliseconds longest_;
    mutable std::mutex mu_;
    std::condition_variable wake_;
    bool stale_ = false;
    bool stopping_ = false;
    std::uint64_t lastChange_ = 0;  // counts changes, to tell a quiet moment
    std::uint64_t writes_ = 0;
    std::mutex fileMu_;  // one writer of the file at a time
    std::thread thread_;
};

}  // namespace mervana::agent
