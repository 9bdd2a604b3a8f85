#pragma once
// The formats of cache.json and queue.json: compact JSON, cache keys in
// ascending byte order, record members in their fixed order, bodies in
// padded standard Base64.

#include "agent/src/store.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace mervana::agent {

std::string encodeCacheFile(const CacheMap& cache);
std::optional<std::map<std::string, Cached>> decodeCacheFile(std::string_view text);

std::string encodeQueueFile(const std::deque<QueueItem>& queue);
std::optional<std::deque<QueueItem>> decodeQueueFile(std::string_view text);
// The sales that can still be read from a damaged queue.json: every whole,
// well-formed element of its array, in order.
std::deque<QueueItem> salvageQueueFile(std::string_view text);

}  // namespace mervana::agent
