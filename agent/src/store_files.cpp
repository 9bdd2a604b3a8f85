/*
 * Turns cached answers and queued sales into JSON text and back, without touching the disk itself.
 * The writers append straight to one string and store bodies in base64; the readers parse the text
 * and pull members out through typed helpers that return false on a wrong type. Decoding a file is
 * all or nothing, while salvaging cuts the queue array into elements and keeps those that decode
 * alone.
 */
#include "agent/src/store_files.hpp"

#include "common/base64.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"

#include <nlohmann/json.hpp>

namespace mervana::agent {

using Json = nlohmann::json;

namespace {

void appendMember(std::string& out, std::string_view key) {
    out += '"';
    out += key;  // fixed ASCII member names need no escaping
    out += "\":";
}

// Empty headers and sessions are left out; decodeCacheFile leaves a missing one empty, so the
// entry reads back the same.
void appendCached(std::string& out, const Cached& c) {
    out += '{';
    appendMember(out, "status");
    out += std::to_string(c.Status);
    out += ',';
    appendMember(out, "content_type");
    mervana::json::appendString(out, c.ContentType);
    if (!c.Headers.empty()) {
        out += ',';
        appendMember(out, "headers");
        out += '{';
        for (std::size_t i = 0; i < c.Headers.size(); ++i) {
            if (i) out += ',';
            mervana::json::appendString(out, c.Headers[i].first);
            out += ':';
            mervana::json::appendString(out, c.Headers[i].second);
        }
        out += '}';
    }
    out += ',';
    appendMember(out, "body");
    // The quotes are written by hand because base64 holds no character that JSON must escape,
    // which spares a scan of a large body.
    out += '"';
    base64::appendEncoded(out, c.Body);
    out += "\",";
    appendMember(out, "updated_at");
    out += std::to_string(c.UpdatedAt);
    if (!c.Sessions.empty()) {
        out += ',';
        appendMember(out, "sessions");
        out += '[';
        for (std::size_t i = 0; i < c.Sessions.size(); ++i) {
            if (i) out += ',';
            mervana::json::appendString(out, c.Sessions[i]);
        }
        out += ']';
    }
    out += '}';
}

void appendQueueItem(std::string& out, const QueueItem& q) {
    out += '{';
    appendMember(out, "id");
    mervana::json::appendString(out, q.ID);
    out += ',';
    appendMember(out, "path");
    mervana::json::appendString(out, q.Path);
    out += ',';
    appendMember(out, "body");
    out += '"';
    base64::appendEncoded(out, q.Body);
    out += "\",";
    appendMember(out, "created_at");
    out += std::to_string(q.CreatedAt);
    if (!q.LastError.empty()) {
        out += ',';
        appendMember(out, "last_error");
        mervana::json::appendString(out, q.LastError);
    }
    out += ',';
    appendMember(out, "attempts");
    out += std::to_string(q.Attempts);
    // The pairs hold pointers, so neither string is copied for the loop; one left out here reads
    // back as empty.
    for (const auto& [key, value] : {std::pair{"session", &q.Session}, std::pair{"user", &q.User}}) {
        if (value->empty()) continue;
        out += ',';
        appendMember(out, key);
        mervana::json::appendString(out, *value);
    }
    out += '}';
}

// Reading is strict about types, lenient about absence: a missing member
// keeps its zero value, a member of the wrong type rejects the whole file.
template <class T>
bool readInt(const Json& obj, const char* key, T& out) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    // True for signed and unsigned integers alike: 3 passes, while 3.0 and "3" fail the read.
    if (!it->is_number_integer()) return false;
    out = it->get<T>();
    return true;
}

bool readString(const Json& obj, const char* key, std::string& out) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool readBytes(const Json& obj, const char* key, std::string& out) {
    std::string text;
    if (!readString(obj, key, text)) return false;
    auto bytes = base64::decode(text);
    if (!bytes) return false;
    // Assigned only once decoding has succeeded, so a failed read leaves out as it was.
    out = std::move(*bytes);
    return true;
}

bool readStrings(const Json& obj, const char* key, std::vector<std::string>& out) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_array()) return false;
    for (const auto& item : *it) {
        if (!item.is_string()) return false;
        out.push_back(item.get<std::string>());
    }
    return true;
}

std::optional<Json> parse(std::string_view text) { return mervana::json::read(text); }

// The checks stop at the first failure and the half-filled item is dropped. A missing path is no
// failure here, so a caller that needs one must check for it.
std::optional<QueueItem> decodeQueueItem(const Json& value) {
    QueueItem q;
    if (!value.is_object() || !readString(value, "id", q.ID) || !readString(value, "path", q.Path) ||
        !readBytes(value, "body", q.Body) || !readInt(value, "created_at", q.CreatedAt) ||
        !readString(value, "last_error", q.LastError) || !readInt(value, "attempts", q.Attempts) ||
        !readString(value, "session", q.Session) || !readString(value, "user", q.User))
        return std::nullopt;
    return q;
}

}  // namespace

std::string encodeCacheFile(const CacheMap& cache) {
    std::string out = "{";
    std::size_t size = 2;
    // Base64 turns 3 bytes into 4 characters, so a 3000-byte body counts as 4000, and 256 allows
    // for the other members. This only sizes the reservation: longer text still fits, at the cost
    // of a reallocation.
    for (const auto& [key, entry] : cache) size += key.size() + entry->Body.size() * 4 / 3 + 256;
    out.reserve(size);
    bool first = true;
    for (const auto& [key, entry] : cache) {
        if (!first) out += ',';
        first = false;
        mervana::json::appendString(out, key);
        out += ':';
        appendCached(out, *entry);
    }
    out += '}';
    return out;
}

std::optional<std::map<std::string, Cached>> decodeCacheFile(std::string_view text) {
    auto doc = parse(text);
    if (!doc) return std::nullopt;
    std::map<std::string, Cached> cache;
    if (doc->is_null()) return cache;
    if (!doc->is_object()) return std::nullopt;
    for (const auto& [key, value] : doc->items()) {
        if (value.is_null()) continue;  // nothing worth keeping
        if (!value.is_object()) return std::nullopt;
        Cached c;
        // One wrong type or undecodable body gives up the whole cache, and loadStore then starts
        // with an empty one.
        if (!readInt(value, "status", c.Status) || !readString(value, "content_type", c.ContentType) ||
            !readBytes(value, "body", c.Body) || !readInt(value, "updated_at", c.UpdatedAt) ||
            !readStrings(value, "sessions", c.Sessions))
            return std::nullopt;
        if (const auto h = value.find("headers"); h != value.end() && !h->is_null()) {
            if (!h->is_object()) return std::nullopt;
            // The members come in ascending name order, as nlohmann::json keeps them. kKeptHeaders
            // in store.cpp has the same order, and putCache compares header lists in order, so a
            // name added out of place there would make reloaded answers look changed.
            for (const auto& [name, v] : h->items()) {
                if (!v.is_string()) return std::nullopt;
                c.Headers.emplace_back(name, v.get<std::string>());
            }
        }
        cache[key] = std::move(c);
    }
    return cache;
}

std::string encodeQueueFile(const std::deque<QueueItem>& queue) {
    std::string out = "[";
    std::size_t size = 2;
    for (const auto& q : queue) size += q.ID.size() + q.Path.size() + q.Body.size() * 4 / 3 + q.LastError.size() + 256;
    out.reserve(size);
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (i) out += ',';
        appendQueueItem(out, queue[i]);
    }
    out += ']';
    return out;
}

std::optional<std::deque<QueueItem>> decodeQueueFile(std::string_view text) {
    auto doc = parse(text);
    if (!doc) return std::nullopt;
    std::deque<QueueItem> queue;
    if (doc->is_null()) return queue;
    if (!doc->is_array()) return std::nullopt;
    for (const auto& value : *doc) {
        if (value.is_null()) continue;  // a sale without a path cannot be sent
        auto q = decodeQueueItem(value);
        // One bad sale refuses the whole queue, so that loadQueue salvages the rest and tries to
        // set the file aside instead of dropping that sale unnoticed.
        if (!q) return std::nullopt;
        queue.push_back(std::move(*q));
    }
    return queue;
}

std::deque<QueueItem> salvageQueueFile(std::string_view text) {
    // Each element of the top-level array is read on its own, so one bad
    // field or a cut end costs only the sales it touches.
    std::deque<QueueItem> queue;
    // Takes the text of one element; what does not parse, has a wrong type or lacks a path is
    // skipped without stopping the others.
    const auto keep = [&](std::string_view element) {
        if (const auto doc = parse(element))
            if (auto q = decodeQueueItem(*doc); q && !q->Path.empty()) queue.push_back(std::move(*q));
    };
    const std::size_t open = text.find_first_not_of(" \t\r\n");
    if (open == std::string_view::npos || text[open] != '[') return queue;
    int depth = 0;
    std::size_t start = 0;
    // Offsets count from just after the opening bracket. For [{"a":[1]},{"b" the first brace sets
    // start to 0, the inner pair moves depth to 2 and back, and the brace at 8 returns it to 0, so
    // keep gets the 9 characters {"a":[1]}. The second element never closes and is not kept. Kinds
    // of bracket are not matched here; parse refuses a mismatched slice.
    mervana::json::forEachBracket(text.substr(open + 1), [&](char c, std::size_t i) {
        if (c == '[' || c == '{') {
            if (depth++ == 0) start = i;
            return true;
        }
        // Tested before the decrement, so the array's own closing bracket cannot take depth below
        // zero.
        if (depth == 0) return false;  // the end of the queue
        if (--depth == 0) keep(text.substr(open + 1 + start, i + 1 - start));
        return true;
    });
    return queue;
}

}  // namespace mervana::agent
