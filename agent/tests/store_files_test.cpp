/*
 * Pins the exact text of the cache and queue files, and what the decoders accept. Most tests
 * encode hand-made entries, compare the result byte for byte, and decode it again to get equal
 * values. Others feed the decoders wrong shapes, which must be refused as a whole and not read in
 * part.
 */
#include "agent/src/store_files.hpp"

#include <gtest/gtest.h>

namespace mervana::agent {
namespace {

// The store shares its entries; the file is written from the same values.
CacheMap shared(const std::map<std::string, Cached>& cache) {
    CacheMap entries;
    for (const auto& [key, entry] : cache) entries.emplace(key, std::make_shared<const Cached>(entry));
    return entries;
}

TEST(CacheFile, IsCompactSortedWithFieldsInOrder) {
    std::map<std::string, Cached> cache;
    cache["GET /unidades"] = {200, "application/json",
                              {{"Content-Type", "application/json"}, {"ETag", "\"v1\""}},
                              "[{\"nome\":\"<Loja & Cia>\"}]", 1700000000, {}};
    // Empty headers and sessions are left out of the file, while an empty content type and body
    // are still written.
    cache["GET /me"] = {203, "", {}, "", 5, {}};
    EXPECT_EQ(encodeCacheFile(shared(cache)),
              R"({"GET /me":{"status":203,"content_type":"","body":"","updated_at":5},)"
              R"("GET /unidades":{"status":200,"content_type":"application/json",)"
              R"("headers":{"Content-Type":"application/json","ETag":"\"v1\""},)"
              R"("body":"W3sibm9tZSI6IjxMb2phICYgQ2lhPiJ9XQ==","updated_at":1700000000}})");
    EXPECT_EQ(encodeCacheFile({}), "{}");
}

TEST(CacheFile, EscapesMarkupCharactersInKeys) {
    std::map<std::string, Cached> cache;
    cache["GET /produtos?busca=<a>&x"] = {200, "text/x-<y>", {}, "", 1, {}};
    // Markup characters are escaped in keys and content types alike. Bodies need no such step, as
    // they are stored in Base64.
    EXPECT_EQ(encodeCacheFile(shared(cache)),
              R"({"GET /produtos?busca=\u003ca\u003e\u0026x":{"status":200,)"
              R"("content_type":"text/x-\u003cy\u003e","body":"","updated_at":1}})");
}

TEST(CacheFile, RoundTripsAndRejectsOtherShapes) {
    std::map<std::string, Cached> cache;
    // The length is given because the bytes start with a NUL, where a plain literal would end.
    cache["GET /a?b=1"] = {200, "application/json", {{"Last-Modified", "x"}}, std::string("\0\1\2", 3), 9, {}};
    EXPECT_EQ(decodeCacheFile(encodeCacheFile(shared(cache))), cache);
    EXPECT_EQ(decodeCacheFile("null"), (std::map<std::string, Cached>{}));
    // An empty text is refused, unlike "null", which is an empty cache. One field of the wrong
    // type, or a body that is not Base64, is enough to refuse the whole file.
    for (const char* bad : {"", "garbage", "[]", "{\"k\":1}", "{\"k\":{\"status\":\"200\"}}",
                            "{\"k\":{\"body\":\"***\"}}", "{\"k\":{\"headers\":{\"ETag\":1}}}"})
        EXPECT_FALSE(decodeCacheFile(bad)) << bad;
}

TEST(QueueFile, IsCompactWithFieldsInOrderAndLastErrorOnlyWhenSet) {
    // The fields go in the order id, path, body, creation time, last error, attempts, session and
    // user. Only the second item has an error, so only it gets last_error, which is written before
    // attempts.
    std::deque<QueueItem> queue = {
        {"abc", "/vendas", "{\"a\":1}", 100, "", 0, "", ""},
        {"def", "/vendas?x=1", "{}", 101, "Estoque <insuficiente>", 2, "", ""},
    };
    EXPECT_EQ(encodeQueueFile(queue),
              R"([{"id":"abc","path":"/vendas","body":"eyJhIjoxfQ==","created_at":100,"attempts":0},)"
              R"({"id":"def","path":"/vendas?x=1","body":"e30=","created_at":101,)"
              R"("last_error":"Estoque \u003cinsuficiente\u003e","attempts":2}])");
    EXPECT_EQ(encodeQueueFile({}), "[]");
    EXPECT_EQ(decodeQueueFile(encodeQueueFile(queue)), queue);
}

// Who may read a copy and who made a sale are written last, and only when
// known, so files written before they existed read as they always did.
TEST(StoreFiles, WriteSessionsAndSellersLastAndOnlyWhenKnown) {
    std::map<std::string, Cached> cache;
    cache["GET /me"] = {200, "", {}, "", 5, {"d1", "d2"}};
    EXPECT_EQ(encodeCacheFile(shared(cache)),
              R"({"GET /me":{"status":200,"content_type":"","body":"","updated_at":5,"sessions":["d1","d2"]}})");
    EXPECT_EQ(decodeCacheFile(encodeCacheFile(shared(cache))), cache);
    // Sessions must be a list; a single string is refused.
    EXPECT_FALSE(decodeCacheFile(R"({"k":{"sessions":"d1"}})"));

    // Session and user are left out independently: the second sale has a user but no session.
    std::deque<QueueItem> queue = {{"a", "/vendas", "", 1, "", 0, "d1", "ana"}, {"b", "/vendas", "", 2, "", 0, "", "bia"}};
    EXPECT_EQ(encodeQueueFile(queue),
              R"([{"id":"a","path":"/vendas","body":"","created_at":1,"attempts":0,"session":"d1","user":"ana"},)"
              R"({"id":"b","path":"/vendas","body":"","created_at":2,"attempts":0,"user":"bia"}])");
    EXPECT_EQ(decodeQueueFile(encodeQueueFile(queue)), queue);
}

TEST(QueueFile, ReadsNullEmptyAndGarbage) {
    EXPECT_EQ(decodeQueueFile("null"), std::deque<QueueItem>{});
    EXPECT_EQ(decodeQueueFile("[]"), std::deque<QueueItem>{});
    // The last case is Base64 without its padding: "e30" is refused, while "e30=" decodes to {}.
    for (const char* bad : {"garbage", "{}", "[1]", "[{\"attempts\":\"2\"}]", "[{\"body\":\"e30\"}]"})
        EXPECT_FALSE(decodeQueueFile(bad)) << bad;
}

}  // namespace
}  // namespace mervana::agent
