#include "agent/src/cache_writer.hpp"

#include "agent/platform/system.hpp"

namespace mervana::agent {

CacheWriter::CacheWriter(std::string path, std::function<std::string()> render,
                         std::chrono::milliseconds delay, std::chrono::milliseconds longest)
    : path_(std::move(path)), render_(std::move(render)), delay_(delay), longest_(longest),
      thread_([this] { run(); }) {}

CacheWriter::~CacheWriter() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    writeIfStale();
}

void CacheWriter::changed() {
    {
        std::lock_guard lock(mu_);
        stale_ = true;
        ++lastChange_;
    }
    wake_.notify_all();
}

void CacheWriter::flush() { writeIfStale(); }

std::uint64_t CacheWriter::writes() const {
    std::lock_guard lock(mu_);
    return writes_;
}

void CacheWriter::run() {
    // Rendering megabytes must never take the processor from a cashier.
    platform::lowerThisThreadPriority();
    std::unique_lock lock(mu_);
    for (;;) {
        wake_.wait(lock, [&] { return stale_ || stopping_; });
        if (stopping_) return;
        // Wait until no change came for the delay, but never longer than
        // the longest, so that a steady stream of sales still reaches the disk.
        const auto deadline = std::chrono::steady_clock::now() + longest_;
        for (;;) {
            const auto seen = lastChange_;
            const auto until = std::min(std::chrono::steady_clock::now() + delay_, deadline);
            wake_.wait_until(lock, until, [&] { return stopping_ || lastChange_ != seen; });
            if (stopping_) return;
            if (lastChange_ == seen || std::chrono::steady_clock::now() >= deadline) break;
        }
        lock.unlock();
        writeIfStale();
        lock.lock();
    }
}

void CacheWriter::writeIfStale() {
    std::lock_guard file(fileMu_);
    {
        std::lock_guard lock(mu_);
        if (!stale_) return;
        // Cleared before rendering: a change made meanwhile is either in
        // this text or marks the file stale again.
        stale_ = false;
    }
    // Flushed here, on this thread: left to the system, the megabytes of a
    // renamed cache.json would be flushed by the next sale's flush of
    // queue.json, which would wait for them. A failed write leaves memory
    // ahead of the file until the next change.
    platform::writeFileAtomic(path_, render_(), true);
    std::lock_guard lock(mu_);
    ++writes_;
}

}  // namespace mervana::agent
