#include "agent/src/store.hpp"

#include "agent/platform/system.hpp"
#include "common/testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <regex>

namespace mervana::agent {
namespace {

platform::System fakeSystem(std::map<std::string, std::string> env, std::optional<std::string> home) {
    platform::System system;
    system.getEnv = [env](const std::string& name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    system.homeDir = [home] { return home; };
    return system;
}

TEST(AppDataDir, PrefersAppDataThenHomeThenCurrentDirectory) {
    EXPECT_EQ(appDataDir(fakeSystem({{"APPDATA", "/roaming"}}, "/home/ana")), "/roaming/Mervana");
    EXPECT_EQ(appDataDir(fakeSystem({{"APPDATA", ""}}, "/home/ana")), "/home/ana/.mervana");
    EXPECT_EQ(appDataDir(fakeSystem({}, "/home/ana")), "/home/ana/.mervana");
    EXPECT_EQ(appDataDir(fakeSystem({}, std::nullopt)), ".");
}

class StoreTest : public ::testing::Test {
protected:
    std::unique_ptr<Store> load() { return loadStore(fakeSystem({}, dir_.path())); }
    std::string dataFile(const std::string& name) const { return dir_.file(".mervana/" + name); }
    std::string read(const std::string& name) const {
        std::string text;
        platform::readFile(dataFile(name), text);
        return text;
    }
    testing::TempDir dir_;
};

TEST_F(StoreTest, CreatesThePrivateDataDirectory) {
    const auto store = load();
    EXPECT_EQ(store->dir, dir_.file(".mervana"));
    struct stat st{};
    ASSERT_EQ(::stat(store->dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(StoreTest, CachesBodiesUpTo8MiB) {
    auto store = load();
    store->putCache("GET /exact", 200, {}, std::string(kMaxCachedBody, 'x'));
    store->putCache("GET /over", 200, {}, std::string(kMaxCachedBody + 1, 'x'));
    EXPECT_TRUE(store->getCache("GET /exact"));
    EXPECT_FALSE(store->getCache("GET /over"));
    EXPECT_EQ(load()->cache.count("GET /exact"), 1u);
}

TEST_F(StoreTest, KeepsOnlyTheThreeHeadersFirstValuesNonEmpty) {
    auto store = load();
    store->putCache("GET /a", 200, {{"ETag", "\"1\""}, {"X-Other", "y"}}, "a");
    store->putCache("GET /b", 201,
                    {{"last-modified", "yesterday"}, {"Content-Type", "text/plain"},
                     {"Content-Type", "text/html"}, {"ETag", ""}},
                    "b");
    store->putCache("GET /c", 204, {{"Server", "s"}}, "");
    const auto a = *store->getCache("GET /a");
    EXPECT_EQ(a.ContentType, "");
    EXPECT_EQ(a.Headers, (http::Headers{{"ETag", "\"1\""}}));
    const auto b = *store->getCache("GET /b");
    EXPECT_EQ(b.ContentType, "text/plain");
    EXPECT_EQ(b.Headers, (http::Headers{{"Content-Type", "text/plain"}, {"Last-Modified", "yesterday"}}));
    EXPECT_NE(read("cache.json").find(R"("GET /c":{"status":204,"content_type":"","body":"",)"),
              std::string::npos);
}

TEST_F(StoreTest, ReplacesAnEntryAndWritesThePrivateFile) {
    auto store = load();
    store->putCache("GET /x", 200, {}, "old");
    store->putCache("GET /x", 200, {}, "new");
    EXPECT_EQ(store->cache.size(), 1u);
    EXPECT_EQ(store->getCache("GET /x")->Body, "new");
    EXPECT_EQ(load()->getCache("GET /x")->Body, "new");
    struct stat st{};
    ASSERT_EQ(::stat(dataFile("cache.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, LeavesTheFileAloneForAnIdenticalAnswer) {
    auto store = load();
    store->putCache("GET /x", 200, {{"ETag", "1"}}, "same");
    const auto first = *store->getCache("GET /x");
    ::unlink(dataFile("cache.json").c_str());
    store->putCache("GET /x", 200, {{"ETag", "1"}}, "same");
    EXPECT_EQ(*store->getCache("GET /x"), first);
    EXPECT_EQ(read("cache.json"), "");  // not rewritten
    store->putCache("GET /x", 200, {{"ETag", "2"}}, "same");
    EXPECT_NE(read("cache.json"), "");
}

TEST_F(StoreTest, StartsEmptyFromMissingOrCorruptFiles) {
    const struct { const char* cache; const char* queue; } cases[] = {
        {nullptr, nullptr}, {"garbage", "garbage"}, {"[]", "null"}, {"{\"k\":[]}", "[]"},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories(dir_.file(".mervana"));
        ::unlink(dataFile("cache.json").c_str());
        ::unlink(dataFile("queue.json").c_str());
        if (c.cache) platform::writeFileAtomic(dataFile("cache.json"), c.cache, false);
        if (c.queue) platform::writeFileAtomic(dataFile("queue.json"), c.queue, false);
        const auto store = load();
        EXPECT_TRUE(store->cache.empty());
        EXPECT_TRUE(store->queue.empty());
    }
}

TEST(NewID, IsRandomHexOrATimeFallback) {
    const std::regex hex("[0-9a-f]{32}");
    const auto a = newID(), b = newID();
    EXPECT_TRUE(std::regex_match(a, hex)) << a;
    EXPECT_NE(a, b);
    const auto fallback = newID([](std::size_t) -> std::optional<std::string> { return std::nullopt; });
    EXPECT_TRUE(std::regex_match(fallback, std::regex("mv-[0-9]+"))) << fallback;
    const auto fixed = newID([](std::size_t n) -> std::optional<std::string> {
        return std::string("\x00\x01\xab\xff", 4) + std::string(n - 4, '\x10');
    });
    EXPECT_EQ(fixed, "0001abff101010101010101010101010");
}

}  // namespace
}  // namespace mervana::agent
