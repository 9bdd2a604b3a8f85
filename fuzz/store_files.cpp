// cache.json and queue.json as the agent reads them at start: whatever the
// file holds, reading never fails badly, and what was read is written back
// in a form that reads as the same thing and is written the same way again.

#include "agent/src/store_files.hpp"
#include "fuzz/support/invariant.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace {

using mervana::agent::Cached;
using mervana::agent::QueueItem;
using mervana::fuzz::require;

// The store shares its entries; the file is written from the same values.
mervana::agent::CacheMap shared(const std::map<std::string, Cached>& cache) {
    mervana::agent::CacheMap entries;
    for (const auto& [key, entry] : cache) entries.emplace(key, std::make_shared<const Cached>(entry));
    return entries;
}

template <class Queue>
Queue withPaths(const Queue& queue) {
    Queue out;
    for (const auto& item : queue)
        if (!item.Path.empty()) out.push_back(item);
    return out;
}

void cacheFile(std::string_view text) {
    const auto cache = mervana::agent::decodeCacheFile(text);
    if (!cache) return;
    const std::string written = mervana::agent::encodeCacheFile(shared(*cache));
    const auto again = mervana::agent::decodeCacheFile(written);
    require(again.has_value(), "a cache.json the agent wrote reads back");
    require(*cache == *again, "a cache.json reads back as the entries it was written from");
    require(mervana::agent::encodeCacheFile(shared(*again)) == written, "a cache read back is written the same way");
}

void queueFile(std::string_view text) {
    if (const auto queue = mervana::agent::decodeQueueFile(text)) {
        const std::string written = mervana::agent::encodeQueueFile(*queue);
        const auto again = mervana::agent::decodeQueueFile(written);
        require(again.has_value(), "a queue.json the agent wrote reads back");
        require(*again == *queue, "a queue.json reads back as the sales it was written from");
        require(mervana::agent::encodeQueueFile(*again) == written, "a queue read back is written the same way");
        // Salvaging a sound file loses nothing that could be sent.
        require(mervana::agent::salvageQueueFile(written) == withPaths(*queue),
                "salvaging a sound queue.json keeps every sale with a path");
    }
    // A damaged file yields only whole sales that can be sent, and they are
    // written back as a sound file.
    const auto salvaged = mervana::agent::salvageQueueFile(text);
    for (const auto& item : salvaged) require(!item.Path.empty(), "every salvaged sale has a path");
    const auto rewritten = mervana::agent::decodeQueueFile(mervana::agent::encodeQueueFile(salvaged));
    require(rewritten && *rewritten == salvaged, "salvaged sales are written back as a sound queue.json");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    cacheFile(text);
    queueFile(text);
    return 0;
}
