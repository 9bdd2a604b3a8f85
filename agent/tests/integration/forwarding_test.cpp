// Forwarding to the business service and the disk cache, against a real
// agent process and a fake service.
#include "agent/tests/support/agent_process.hpp"
#include "agent/tests/support/fake_upstream.hpp"
#include "common/base64.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace mervana::testing {
namespace {

using namespace std::string_literals;

// The service is declared before the agent, so it is built first and has its address when SetUp()
// hands it over; on the way out the agent is destroyed first, while the service still stands.
class ForwardingTest : public ::testing::Test {
protected:
    // A failed start is fatal, so gtest skips the test body instead of running it against no
    // agent.
    void SetUp() override { ASSERT_TRUE(agent_.start(upstream_.url())); }
    FakeUpstream upstream_;
    AgentProcess agent_;
};

TEST_F(ForwardingTest, SendsTheRequestAsReceivedWithIdentityEncoding) {
    // The target carries escapes on purpose: %C3%A9 and %2F must arrive still escaped, since a
    // target decoded and encoded again could come out with x=/ instead. The header names mix upper
    // and lower case for the same reason.
    const auto answer = agent_.request(
        "PUT", "/produtos/7?busca=caf%C3%A9&x=%2F",
        {{"authorization", "Bearer abc"}, {"Accept-Encoding", "gzip, br"}, {"cookie", "a=1"},
         {"X-Multi", "one"}, {"x-multi", "two"}, {"Content-Type", "application/json"}},
        "{\"nome\":\"Café\"}");
    ASSERT_EQ(answer.status, 200) << answer.error;
    // at(0) throws when the service received nothing, which fails the test plainly.
    const auto seen = upstream_.received().at(0);
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.target, "/produtos/7?busca=caf%C3%A9&x=%2F");
    EXPECT_EQ(seen.body, "{\"nome\":\"Café\"}");
    // Compares the whole list of values: the browser's "gzip, br" must be replaced, not joined by
    // a second Accept-Encoding.
    EXPECT_EQ(http::allValues(seen.headers, "Accept-Encoding"), std::vector<std::string>{"identity"});
    EXPECT_EQ(http::firstValue(seen.headers, "Authorization"), "Bearer abc");
    EXPECT_EQ(http::firstValue(seen.headers, "Cookie"), "a=1");
    // A header sent twice stays two headers in the order sent, even with its name spelt in two
    // ways.
    EXPECT_EQ(http::allValues(seen.headers, "X-Multi"), (std::vector<std::string>{"one", "two"}));
    // Host must name the service and its port; passing on the agent's own address would fail here.
    EXPECT_EQ(http::firstValue(seen.headers, "Host"), "127.0.0.1:" + std::to_string(upstream_.port()));
    // Nothing of the HTTP stack's own.
    for (const char* absent : {"User-Agent", "Accept", "Expect"})
        EXPECT_FALSE(http::firstValue(seen.headers, absent)) << absent;
}

TEST_F(ForwardingTest, PostsWithoutWaitingForContinueAndKeepsTheBrowsersAgent) {
    // 2 << 20 is 2,097,152 bytes, large enough for some HTTP clients to send Expect: 100-continue
    // and hold the body back until the server agrees.
    const std::string body(2 << 20, 'v');
    const auto answer = agent_.request("POST", "/vendas", {{"User-Agent", "Navegador/1.0"}}, body);
    ASSERT_EQ(answer.status, 200);
    const auto seen = upstream_.received().at(0);
    EXPECT_EQ(seen.body.size(), body.size());
    EXPECT_FALSE(http::firstValue(seen.headers, "Expect"));
    // The request had no Content-Type, so the service must see none; HTTP clients may add a form
    // type to a POST by themselves.
    EXPECT_FALSE(http::firstValue(seen.headers, "Content-Type"));
    EXPECT_EQ(http::firstValue(seen.headers, "User-Agent"), "Navegador/1.0");
}

TEST_F(ForwardingTest, RelaysEveryStatusAndHeaderUnderCanonicalNames) {
    // The two cookies come under differently spelt names and must still reach the browser as two
    // headers, because Set-Cookie values cannot be joined into one line.
    upstream_.setHandler([](const http::Request&, http::Response& res) {
        res.status = 422;
        res.headers = {{"content-type", "application/json"}, {"set-cookie", "a=1"}, {"Set-Cookie", "b=2"},
                       {"x-request-id", "r1"}};
        res.body = R"({"detail":"Estoque insuficiente"})";
    });
    const auto answer = agent_.get("/produtos");
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.body, R"({"detail":"Estoque insuficiente"})");
    EXPECT_EQ(http::allValues(answer.headers, "Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    // Compares the name letter by letter, so x-request-id relayed as the service spelt it would
    // not pass.
    EXPECT_TRUE(std::any_of(answer.headers.begin(), answer.headers.end(),
                            [](const http::Header& h) { return h.first == "X-Request-Id"; }));
    EXPECT_EQ(agent_.readDataFile("cache.json"), "");  // errors are not cached
    // A 422 is still an answer: an error status from the service does not make the agent count as
    // offline.
    EXPECT_NE(agent_.get("/desktop/status").body.find("\"online\":true"), std::string::npos);
}

TEST_F(ForwardingTest, FollowsRedirectsAndRelaysOnlyTheFinalAnswer) {
    // /hop/N redirects to /hop/N-1 until N is 0. For /hop/10, substr(5) gives "10", the first
    // answer points to /hop/9, and /hop/0 gives the final 200 after ten redirects; any path
    // outside /hop/ counts as 0.
    upstream_.setHandler([](const http::Request& req, http::Response& res) {
        const auto [path, query] = http::splitTarget(req.target);
        const int hops = path.starts_with("/hop/") ? std::stoi(std::string(path.substr(5))) : 0;
        if (hops > 0) {
            res.status = 302;
            res.headers = {{"Location", "/hop/" + std::to_string(hops - 1)}, {"X-Hop", "yes"}};
            return;
        }
        res.headers = {{"Content-Type", "application/json"}, {"X-Final", "yes"}};
        res.body = "[]";
    });
    const auto followed = agent_.get("/hop/10");
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "[]");
    EXPECT_EQ(followed.header("X-Final"), "yes");
    // X-Hop is set on the redirects alone, so finding it would mean headers of an intermediate
    // answer leaked into the final one.
    EXPECT_FALSE(followed.has("X-Hop"));
    // The entry is kept under the target the browser asked for, not under /hop/0 where the
    // redirects ended; a later offline read asks for the first.
    EXPECT_NE(agent_.cacheFileWith("GET /hop/10"), "");

    const auto tooMany = agent_.get("/hop/11");  // the eleventh redirect is not followed
    EXPECT_EQ(tooMany.status, 503);
}

TEST_F(ForwardingTest, KeepsSuccessfulGetsInThePrivateCacheFile) {
    // Each path tries one rule of what is kept: 200 and 201 are, a 304 is not, and the POST and
    // HEAD below are left out although they succeed.
    upstream_.setHandler([](const http::Request& req, http::Response& res) {
        if (req.target == "/not-modified") {
            res.status = 304;
            return;
        }
        res.status = req.target.starts_with("/created") ? 201 : 200;
        res.headers = {{"Content-Type", "application/json"}, {"ETag", "\"e1\""}, {"X-Other", "no"}};
        res.body = R"([{"nome":"Açúcar <1kg> & cia"}])";
    });
    EXPECT_EQ(agent_.get("/produtos?unidade_id=1").status, 200);
    EXPECT_EQ(agent_.get("/created").status, 201);
    EXPECT_EQ(agent_.get("/not-modified").status, 304);
    EXPECT_EQ(agent_.request("POST", "/posted", {}, "{}").status, 200);
    EXPECT_EQ(agent_.request("HEAD", "/head").status, 200);
    // Read last because the file follows the cache with a delay: a file that holds this key holds
    // the earlier reads too.
    EXPECT_EQ(agent_.get("/zz-lida-por-ultimo").status, 200);

    const std::string text = agent_.cacheFileWith("GET /zz-lida-por-ultimo");
    const auto cache = nlohmann::json::parse(text);
    std::vector<std::string> keys;
    // nlohmann::json keeps object members sorted by name, so this list is in alphabetical order
    // whatever the order of the reads.
    for (const auto& [key, value] : cache.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"GET /created", "GET /produtos?unidade_id=1", "GET /zz-lida-por-ultimo"}));
    const auto& entry = cache["GET /produtos?unidade_id=1"];
    EXPECT_EQ(entry["status"], 200);
    EXPECT_EQ(entry["content_type"], "application/json");
    // An exact comparison: X-Other came with the answer but must not be in the entry.
    EXPECT_EQ(entry["headers"], (nlohmann::json{{"Content-Type", "application/json"}, {"ETag", "\"e1\""}}));
    EXPECT_EQ(base64::decode(entry["body"].get<std::string>()), R"([{"nome":"Açúcar <1kg> & cia"}])");
    // Checks the raw text, because parsing loses the order of members. /created comes first in the
    // file although it was read second.
    EXPECT_TRUE(text.starts_with(R"({"GET /created":{"status":201,"content_type":"application/json","headers":)"));
    // The product name holds < > and &, but the body is stored in base64, whose alphabet has none
    // of them; the file must also be one line.
    EXPECT_EQ(text.find_first_of("<>&\n"), std::string::npos);

    struct stat st{};
    ASSERT_EQ(::stat(agent_.dataFile("cache.json").c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner and
    // nothing for anybody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// cache.json follows the cache a moment later; an agent asked to end writes
// it first, so a read answered just before is not lost.
TEST_F(ForwardingTest, WritesThePendingCacheWhenAskedToEnd) {
    upstream_.setHandler([](const http::Request&, http::Response& res) {
        res.headers = {{"Content-Type", "application/json"}};
        res.body = "[7]";
    });
    ASSERT_EQ(agent_.get("/produtos?unidade_id=9").status, 200);
    EXPECT_EQ(agent_.terminate(), 0);
    // Read at once, with no waiting for the key, since the agent has been ended and will write no
    // more. Text that does not parse gives a discarded value, for which contains() is false.
    const auto cache = nlohmann::json::parse(agent_.readDataFile("cache.json"), nullptr, false);
    ASSERT_TRUE(cache.contains("GET /produtos?unidade_id=9")) << cache;
    EXPECT_EQ(base64::decode(cache["GET /produtos?unidade_id=9"]["body"].get<std::string>()), "[7]");
}

TEST_F(ForwardingTest, KeepsOnlyJsonReadsInTheCacheAndRelaysTheRestAsTheyCame) {
    // The s suffix keeps the zero bytes: 16 bytes in all. Built from a plain literal, the string
    // would stop at the first zero, after 8 bytes, and the test would miss a body cut there.
    const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
    // Only the media type decides, in any letter case and with or without parameters:
    // "application/json; charset=utf-8" is kept, while "application/jsonx", which a bare prefix
    // check would let through, is not.
    const struct {
        const char* target;
        const char* type;  // nullptr: no Content-Type at all
        std::string body;
        bool cached;
    } cases[] = {
        {"/produtos-v28?unidade_id=1", "application/json", "[]", true},
        {"/me", "application/json; charset=utf-8", R"({"usuario":"caixa"})", true},
        {"/empresa", "Application/JSON", "{}", true},
        {"/produtos-v28/imagens/1-0123456789abcdef.png", "image/png", png, false},
        {"/vendas/1/danfe", "application/pdf", "%PDF-1.4\n", false},
        {"/relatorio.csv", "text/csv; charset=utf-8", "a;b\n", false},
        {"/pagina", "text/html", "<p>oi</p>", false},
        {"/json-disfarcado", "application/jsonx", "{}", false},
        {"/sem-tipo", nullptr, "{}", false},
        {"/lida-por-ultimo", "application/json", "[]", true},
    };
    upstream_.setHandler([&](const http::Request& req, http::Response& res) {
        for (const auto& c : cases) {
            if (req.target != c.target) continue;
            if (c.type) res.headers = {{"Content-Type", c.type}};
            res.body = c.body;
        }
    });
    for (const auto& c : cases) {
        const auto answer = agent_.get(c.target);
        EXPECT_EQ(answer.status, 200) << c.target;
        EXPECT_EQ(answer.body, c.body) << c.target;
        // For the case without a type, only status and body are checked.
        if (c.type) {
            EXPECT_EQ(answer.header("Content-Type"), c.type) << c.target;
        }
    }
    const auto cache = nlohmann::json::parse(agent_.cacheFileWith("GET /lida-por-ultimo"), nullptr, false);
    ASSERT_TRUE(cache.is_object());
    for (const auto& c : cases) EXPECT_EQ(cache.contains(std::string("GET ") + c.target), c.cached) << c.target;
}

TEST_F(ForwardingTest, RefusesWhenTheServiceCannotBeReached) {
    // This first exchange succeeds, so the "online":false below can only come from the one that
    // fails after the service stopped.
    EXPECT_EQ(agent_.get("/produtos").status, 200);
    upstream_.stop();
    const auto answer = agent_.request("DELETE", "/produtos/1");
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.body,
              "{\"detail\":\"Sem internet e este conteúdo ainda não está disponível neste computador.\"}\n");
    EXPECT_NE(agent_.get("/desktop/status").body.find("\"online\":false"), std::string::npos);
}

}  // namespace
}  // namespace mervana::testing
