#include "agent/src/store.hpp"

#include "agent/platform/system.hpp"
#include "common/testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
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
    store->flushCache();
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
    store->flushCache();
    EXPECT_NE(read("cache.json").find(R"("GET /c":{"status":204,"content_type":"","body":"",)"),
              std::string::npos);
}

TEST_F(StoreTest, ReplacesAnEntryAndWritesThePrivateFile) {
    auto store = load();
    store->putCache("GET /x", 200, {}, "old");
    store->putCache("GET /x", 200, {}, "new");
    EXPECT_EQ(store->cache.size(), 1u);
    EXPECT_EQ(store->getCache("GET /x")->Body, "new");
    store->flushCache();
    EXPECT_EQ(load()->getCache("GET /x")->Body, "new");
    struct stat st{};
    ASSERT_EQ(::stat(dataFile("cache.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, LeavesTheFileAloneForAnIdenticalAnswer) {
    auto store = load();
    store->putCache("GET /x", 200, {{"ETag", "1"}}, "same");
    const auto first = *store->getCache("GET /x");
    store->flushCache();
    ::unlink(dataFile("cache.json").c_str());
    store->putCache("GET /x", 200, {{"ETag", "1"}}, "same");
    EXPECT_EQ(*store->getCache("GET /x"), first);
    store->flushCache();
    EXPECT_EQ(read("cache.json"), "");  // not rewritten
    store->putCache("GET /x", 200, {{"ETag", "2"}}, "same");
    store->flushCache();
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

// A damaged queue.json costs only the sales it cannot show: the file is kept
// under a name of its own, never overwritten, the readable sales stay queued
// and a note says so.
TEST_F(StoreTest, KeepsADamagedQueueFileAsideAndTheSalesThatCanBeRead) {
    const std::string a = R"({"id":"a","path":"/vendas","body":"e30=","created_at":1,"attempts":0})";
    const std::string b = R"({"id":"b","path":"/vendas","body":"e30=","created_at":2,"attempts":3,"session":"d1","user":"ana"})";
    const struct { std::string file; std::vector<std::string> kept; } cases[] = {
        {"[" + a + "," + b.substr(0, 40), {"a"}},                                // cut off mid-sale
        {"[" + a + R"(,{"id":"x","attempts":"2"},)" + b + "]", {"a", "b"}},      // one bad field
        {"[" + a + R"(,{"id":"y","path":"/vendas","body":"***"},)" + b, {"a", "b"}},  // bad Base64, no end
        {"[7," + b + "]", {"b"}},
        {"garbage", {}},
        {std::string("\0\0\0", 3), {}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir_.file(".mervana"));
        std::filesystem::create_directories(dir_.file(".mervana"));
        platform::writeFileAtomic(dataFile("queue.json"), c.file, false);
        std::vector<std::string> notes;
        const auto store = loadStore(fakeSystem({}, dir_.path()), &notes);
        std::vector<std::string> kept;
        for (const auto& q : store->queue) kept.push_back(q.ID);
        EXPECT_EQ(kept, c.kept) << c.file;

        std::vector<std::string> aside;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.file(".mervana")))
            if (entry.path().filename().string().starts_with("queue.json.danificado-")) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u) << c.file;
        std::string original;
        platform::readFile(aside[0], original);
        EXPECT_EQ(original, c.file);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(aside[0]), std::string::npos) << notes[0];
        EXPECT_NE(notes[0].find(std::to_string(c.kept.size()) + " venda(s) recuperada(s)"), std::string::npos);
        // What was recovered is on the disk again, and reads back whole.
        if (!c.kept.empty()) {
            EXPECT_EQ(load()->queue, store->queue);
        }
    }
}

TEST_F(StoreTest, LeavesAHealthyQueueFileWhereItIsWithoutANote) {
    std::filesystem::create_directories(dir_.file(".mervana"));
    for (const char* file : {"null", "[]", R"([{"id":"a","path":"/vendas","body":"","created_at":1,"attempts":0}])"}) {
        platform::writeFileAtomic(dataFile("queue.json"), file, false);
        std::vector<std::string> notes;
        loadStore(fakeSystem({}, dir_.path()), &notes);
        EXPECT_TRUE(notes.empty()) << file;
        EXPECT_EQ(read("queue.json"), file);
    }
}

// Offline, a copy goes only to sessions the service answered that read for;
// a copy of /me only to those answered exactly that content.
TEST_F(StoreTest, RemembersWhichSessionsMayReadEachCopy) {
    auto store = load();
    const std::string ana = sessionDigest("Bearer ana"), bia = sessionDigest("Bearer bia");
    store->putCache("GET /produtos?unidade_id=1", 200, {}, "[1]", ana);
    store->putCache("GET /produtos?unidade_id=1", 200, {}, "[2]", bia);  // newer stock, another cashier
    store->putCache("GET /me", 200, {}, R"({"usuario":"ana"})", ana);
    store->putCache("GET /me", 200, {}, R"({"usuario":"bia"})", bia);
    store->putCache("GET /me/permissoes", 200, {}, "{}", ana);
    store->putCache("GET /me/permissoes", 200, {}, "{}", bia);  // the same content: both
    store->putCache("GET /anonimo", 200, {}, "[]");

    const struct { const char* key; std::string session; bool readable; } cases[] = {
        {"GET /produtos?unidade_id=1", ana, true},  {"GET /produtos?unidade_id=1", bia, true},
        {"GET /me", ana, false},                    {"GET /me", bia, true},
        {"GET /me/permissoes", ana, true},          {"GET /me/permissoes", bia, true},
        {"GET /anonimo", "", false},                {"GET /anonimo", ana, false},
        {"GET /produtos?unidade_id=1", sessionDigest("Bearer outro"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(store->getCacheFor(c.key, c.session) != nullptr, c.readable) << c.key;
    // Who may read survives a restart; the sessions themselves do not.
    store->flushCache();
    EXPECT_TRUE(load()->getCacheFor("GET /produtos?unidade_id=1", ana));

    store->acceptSession("Bearer ana");
    store->token = "Bearer ana";
    store->forgetSession("bearer ana");
    EXPECT_FALSE(store->getCacheFor("GET /produtos?unidade_id=1", ana));
    store->flushCache();
    EXPECT_FALSE(load()->getCacheFor("GET /produtos?unidade_id=1", ana));
    EXPECT_TRUE(store->getCacheFor("GET /produtos?unidade_id=1", bia));
    EXPECT_TRUE(store->sessions.empty());
    EXPECT_TRUE(store->token.empty());
}

// Copies follow cache.json a moment later, except who may read them: a
// session given a copy, or one that ended, is on the disk on return, so a
// crash right after cannot take a till's offline selling away, nor give an
// ended session its copies back.
TEST_F(StoreTest, WritesWhoMayReadBeforeReturning) {
    auto store = load();
    const std::string ana = sessionDigest("Bearer ana"), bia = sessionDigest("Bearer bia");
    store->putCache("GET /produtos?unidade_id=1", 200, {}, "[1]", ana);
    EXPECT_NE(read("cache.json").find(ana), std::string::npos);
    store->putCache("GET /produtos?unidade_id=1", 200, {}, "[1]", bia);  // the same list, one more reader
    EXPECT_NE(read("cache.json").find(bia), std::string::npos);
    store->forgetSession("Bearer ana");
    EXPECT_EQ(read("cache.json").find(ana), std::string::npos);
    EXPECT_NE(read("cache.json").find(bia), std::string::npos);
}

// The warmer and the till's own read of the same list race: when the till's
// read finds the warmer already let its session read the copy, it must still
// not answer before the warmer's write of that has reached the disk.
TEST_F(StoreTest, AReadWaitsForAnotherThreadsUnwrittenGrant) {
    auto store = load();
    const std::string ana = sessionDigest("Bearer ana");
    store->putCache("GET /produtos?unidade_id=1", 200, {}, "[1]");
    {
        // What the warmer has done by the time the till's read arrives: the
        // copy swapped in with ana as a reader, its write not yet finished.
        std::lock_guard lock(store->mu);
        auto granted = std::make_shared<Cached>(*store->cache["GET /produtos?unidade_id=1"]);
        granted->Sessions.push_back(ana);
        store->cache["GET /produtos?unidade_id=1"] = granted;
        store->unwrittenGrants[ana] = 1;
        store->cacheChangedLocked();
    }
    store->putCache("GET /produtos?unidade_id=1", 200, {}, "[1]", ana);
    EXPECT_NE(read("cache.json").find(ana), std::string::npos);
}

TEST_F(StoreTest, BoundsTheSessionsItRemembers) {
    auto store = load();
    for (int i = 0; i < 40; ++i) store->putCache("GET /x", 200, {}, "[]", sessionDigest("Bearer " + std::to_string(i)));
    EXPECT_EQ(store->cache["GET /x"]->Sessions.size(), kMaxSessionsPerEntry);
    EXPECT_FALSE(store->getCacheFor("GET /x", sessionDigest("Bearer 0")));  // the oldest go first
    EXPECT_TRUE(store->getCacheFor("GET /x", sessionDigest("Bearer 39")));
    for (int i = 0; i < 100; ++i) store->acceptSession("Bearer " + std::to_string(i));
    EXPECT_EQ(store->sessions.size(), kMaxKnownSessions);
    EXPECT_FALSE(store->sessions.count(sessionDigest("Bearer 0")));
}

// A till signed in long ago and still selling keeps its copies however many
// people sign in after it; the sessions nobody used since go first.
TEST_F(StoreTest, DropsTheIdlestReaderNotTheOldest) {
    auto store = load();
    const auto bearer = [](int i) { return "Bearer s" + std::to_string(i); };
    store->acceptSession(bearer(0));
    store->putCache("GET /x", 200, {}, "[]", sessionDigest(bearer(0)));
    for (int i = 1; i < 30; ++i) {
        store->acceptSession(bearer(i));
        store->putCache("GET /x", 200, {}, "[]", sessionDigest(bearer(i)));
        if (i % 5 == 0) store->acceptSession(bearer(0));  // the till's screen reads on
    }
    EXPECT_TRUE(store->getCacheFor("GET /x", sessionDigest(bearer(0))));
    EXPECT_TRUE(store->getCacheFor("GET /x", sessionDigest(bearer(29))));
    EXPECT_FALSE(store->getCacheFor("GET /x", sessionDigest(bearer(1))));
    EXPECT_FALSE(store->getCacheFor("GET /x", sessionDigest(bearer(14))));
    EXPECT_TRUE(store->getCacheFor("GET /x", sessionDigest(bearer(15))));
}

// Sales queued before the agent knew whose session made them get their user
// once the service says, on disk too: they then go with that user's next
// session even after this one has ended and the agent started again.
TEST_F(StoreTest, StampsTheUserOnTheSessionsQueuedSales) {
    auto store = load();
    const std::string ana = sessionDigest("Bearer ana");
    store->acceptSession("Bearer ana");
    store->queue.push_back(QueueItem{"a", "/vendas", "{}", 1, {}, 0, ana, ""});
    store->queue.push_back(QueueItem{"b", "/vendas", "{}", 1, {}, 0, sessionDigest("Bearer bia"), ""});
    store->queue.push_back(QueueItem{"c", "/vendas", "{}", 1, {}, 0, ana, "outra"});
    store->setSessionUser("Bearer ana", "ana");
    EXPECT_EQ(store->queue[0].User, "ana");
    EXPECT_EQ(store->queue[1].User, "");
    EXPECT_EQ(store->queue[2].User, "outra");
    auto again = load();
    ASSERT_EQ(again->queue.size(), 3u);
    EXPECT_EQ(again->queue[0].User, "ana");
}

TEST(SessionDigest, IsTheSha256OfTheBearerToken) {
    // Digests worked out with sha256sum.
    EXPECT_EQ(sessionDigest("Bearer abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sessionDigest("bEaReR abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sessionDigest("Bearer " + std::string(1000, 'a')),
              "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
    EXPECT_EQ(sessionDigest("Bearer abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");  // two blocks of padding
    for (const char* none : {"", "Bearer ", "Basic abc", "Bearerabc"}) EXPECT_EQ(sessionDigest(none), "") << none;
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
