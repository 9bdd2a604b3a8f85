// The agent's own routes: status, redirects, the embedded web client and the
// access check, against a real agent process.
#include "agent/tests/support/agent_process.hpp"
#include "agent/tests/support/fake_upstream.hpp"
#include "common/testing/web_client_routes.hpp"

#include <iterator>
#include <vector>

#include <gtest/gtest.h>

namespace mervana::testing {
namespace {

// A new fixture is built for each test, so received() starts out empty every time. upstream_ is
// declared before agent_ and thus destroyed after it: the agent has its upstream for as long as it
// runs.
class ServingTest : public ::testing::Test {
protected:
    // The upstream must exist first because its address is passed to start(). A fatal failure here
    // makes the test framework skip the test body, so no test talks to an agent that did not come
    // up.
    void SetUp() override { ASSERT_TRUE(agent_.start(upstream_.url())); }
    FakeUpstream upstream_;
    AgentProcess agent_;
};

TEST_F(ServingTest, StatusDocumentRightAfterStart) {
    const auto answer = agent_.get("/desktop/status");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    // Compared as one string, so the order of the keys and the final newline count as well as the
    // values.
    EXPECT_EQ(answer.body, "{\"desktop\":true,\"last_sync\":0,\"online\":false,\"pendentes\":0}\n");
}

TEST_F(ServingTest, RedirectsRootAppAndUncleanPathsWithoutForwarding) {
    std::vector<PageRedirect> cases(std::begin(kPageRedirects), std::end(kPageRedirects));
    // The shared rows are copied into a vector because the array cannot grow. These extra rows
    // check that the query survives cleaning (/produtos//1?x=1 gives /produtos/1?x=1) and that
    // encoded dots count as dots (/%2e%2e/me gives /me).
    cases.insert(cases.end(), {
        {"//produtos", 301, "/produtos"},
        {"/produtos//1?x=1", 301, "/produtos/1?x=1"},
        {"/a/./b", 301, "/a/b"},
        {"/a/../produtos", 301, "/produtos"},
        {"/app/../me", 301, "/me"},
        {"/%2e%2e/me", 301, "/me"},
    });
    for (const auto& c : cases) {
        const auto answer = agent_.get(c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        EXPECT_EQ(answer.header("Location"), c.location) << c.target;
    }
    EXPECT_TRUE(upstream_.received().empty());
}

TEST_F(ServingTest, ServesTheEmbeddedWebClient) {
    const auto root = agent_.get("/app/");
    const auto index = agent_.get("/app/index.html?ignored=1");
    EXPECT_EQ(root.status, 200);
    EXPECT_EQ(root.body, index.body);
    EXPECT_NE(root.body.find("<meta name=\"mervana-variant\" content=\"desktop\">"), std::string::npos);
    for (const auto* a : {&root, &index}) {
        EXPECT_EQ(a->header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(a->header("Cache-Control"), "no-cache");
    }
    // A POST with a body gets the same page as a GET, so the method does not decide whether the
    // page is served.
    EXPECT_EQ(agent_.request("POST", "/app/", {}, "x=1").body, root.body);

    const struct { const char* file; const char* type; } types[] = {
        {"/app/sw.js", "text/javascript; charset=utf-8"},
        {"/app/offline-bootstrap.js", "text/javascript; charset=utf-8"},
        {"/app/manifest.json", "application/json"},
        {"/app/icon-192.png", "image/png"},
        {"/app/icon-512.png", "image/png"},
    };
    for (const auto& t : types) {
        const auto answer = agent_.get(t.file);
        EXPECT_EQ(answer.status, 200) << t.file;
        EXPECT_EQ(answer.header("Content-Type"), t.type) << t.file;
    }
    // The escape ends at P, which is not a hex digit, so this is byte 0x89 followed by "PNG", the
    // start of the PNG signature.
    EXPECT_TRUE(agent_.get("/app/icon-512.png").body.starts_with("\x89PNG"));
}

TEST_F(ServingTest, AnswersPlainTextNotFoundForOtherNames) {
    for (const char* target : kNamesNotServed) {
        const auto answer = agent_.get(target);
        EXPECT_EQ(answer.status, 404) << target;
        EXPECT_EQ(answer.body, "404 page not found\n") << target;
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
    }
    EXPECT_TRUE(upstream_.received().empty());
}

TEST_F(ServingTest, ForwardsStatusWithAFinalSlash) {
    EXPECT_EQ(agent_.get("/desktop/status/").status, 200);
    // Must be fatal, since the next line reads element 0.
    ASSERT_EQ(upstream_.received().size(), 1u);
    // The slash arrives upstream intact: only the exact path /desktop/status is the agent's own.
    EXPECT_EQ(upstream_.received()[0].target, "/desktop/status/");
}

TEST_F(ServingTest, RefusesRequestsFromOtherSitesBeforeAnythingElse) {
    // The targets cover a forwarded path, an embedded page and the agent's own status route, so a
    // check made in only one of these branches would fail a row.
    const struct { http::Headers headers; const char* target; } cases[] = {
        {{{"Host", "evil.example:48765"}}, "/vendas"},
        {{{"Origin", "https://evil.example"}}, "/vendas"},
        {{{"Origin", "https://evil.example"}}, "/app/"},
        {{{"Origin", "https://evil.example"}}, "/desktop/status"},
    };
    for (const auto& c : cases) {
        const auto answer = agent_.request("POST", c.target, c.headers, "{}");
        EXPECT_EQ(answer.status, 403) << c.target;
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
    }
    EXPECT_TRUE(upstream_.received().empty());
    // The local name with the right port passes in both headers. It comes after the emptiness
    // check because an accepted request may reach the upstream.
    EXPECT_EQ(agent_.get("/produtos", {{"Host", "localhost:48765"}, {"Origin", "http://localhost:48765"}}).status, 200);
}

}  // namespace
}  // namespace mervana::testing
