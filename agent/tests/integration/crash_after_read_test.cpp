// A till whose agent dies a moment after the till signed in and read its
// store's list: what the service answered before the crash must still serve
// after it, as the sales queued before it do.
#include "agent/tests/support/agent_process.hpp"
#include "agent/tests/support/fake_upstream.hpp"

#include "common/testing/wait_until.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>

namespace mervana::testing {
namespace {

const http::Headers kCashier = {{"Authorization", "Bearer caixa-1"}};
const std::string kList = R"([{"id":7,"nome":"Café","estoque_nuvem":10}])";
const std::string kSale = R"({"unidade_id":1,"itens":[{"produto_id":7,"quantidade":1}]})";

// The cashier signs in, the point of sale reads the store's product list,
// and the agent is killed right after (a crash, a power cut of the process)
// before the service goes away. Started again, the agent must still sell
// for that session offline: before the crash it had answered the list.
TEST(AgentCrash, ASessionThatReadItsListBeforeACrashStillSellsOfflineAfterIt) {
    auto service = std::make_unique<FakeUpstream>();
    service->setHandler([](const http::Request& req, http::Response& res) {
        res.headers = {{"Content-Type", "application/json"}};
        res.body = req.target == "/produtos?unidade_id=1" ? kList : R"({"ok":true})";
    });
    const std::string url = service->url();
    AgentProcess agent;
    ASSERT_TRUE(agent.start(url));
    ASSERT_EQ(agent.get("/produtos?unidade_id=1", kCashier).status, 200);
    agent.kill();

    service.reset();
    ASSERT_TRUE(agent.start(url));
    const auto list = agent.get("/produtos?unidade_id=1", kCashier);
    EXPECT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(list.body, kList);
    const auto sale = agent.request("POST", "/vendas", kCashier, kSale);
    EXPECT_EQ(sale.status, 200) << sale.body;
    EXPECT_EQ(nlohmann::json::parse(sale.body, nullptr, false).value("queued", false), true) << sale.body;
}

// A shop's service for the tests below: /me names the cashier for the
// cashier's sessions ("Bearer caixa-...") and another user for any other,
// and every sale it takes is counted.
http::Handler shopService(std::atomic<int>& sales) {
    return [&sales](const http::Request& req, http::Response& res) {
        res.headers = {{"Content-Type", "application/json"}};
        const auto auth = http::firstValue(req.headers, "Authorization").value_or("");
        if (req.target == "/me")
            res.body = auth.starts_with("Bearer caixa-") ? R"({"usuario":"caixa","perfil":"CAIXA"})"
                                                         : R"({"usuario":"outro","perfil":"CAIXA"})";
        else if (req.target == "/produtos?unidade_id=1") res.body = kList;
        else if (req.target == "/vendas") {
            ++sales;
            res.status = 201;
            res.body = "{}";
        } else res.body = "[]";
    };
}

// What both tests below then go through: the agent, killed, is started
// again; the till reads its list and sells on while the service goes away,
// so the sale is queued; killed again, the agent comes back with the service
// and the cashier signs in anew (a new session of the same user). The sale
// must go out, once.
void queueAfterRestartThenSignInAnew(AgentProcess& agent, std::unique_ptr<FakeUpstream>& service,
                                     std::atomic<int>& sales) {
    const std::uint16_t port = service->port();
    const std::string url = service->url();
    ASSERT_TRUE(agent.start(url));
    ASSERT_EQ(agent.get("/produtos?unidade_id=1", kCashier).status, 200);
    service.reset();
    const auto queued = agent.request("POST", "/vendas", kCashier, kSale);
    ASSERT_EQ(queued.status, 200) << queued.body;
    agent.kill();

    service = std::make_unique<FakeUpstream>(port);
    service->setHandler(shopService(sales));
    ASSERT_TRUE(agent.start(url));
    const http::Headers again = {{"Authorization", "Bearer caixa-2"}};
    ASSERT_EQ(agent.get("/me", again).status, 200);
    EXPECT_TRUE(waitUntil([&] { return agent.readDataFile("queue.json") == "[]"; }, std::chrono::seconds(30)))
        << agent.readDataFile("queue.json");
    EXPECT_EQ(sales.load(), 1);
}

// The same crash leaves the agent not knowing whose session that was: a sale
// that session queues later carries no user. Once the cashier signs in again
// (a new session of the same user) after another restart, the sale must go
// with the new session, as it does when the agent knew the user.
TEST(AgentCrash, ASaleQueuedAfterACrashIsSentOnceItsCashierSignsInAgain) {
    std::atomic<int> sales{0};
    auto service = std::make_unique<FakeUpstream>();
    service->setHandler(shopService(sales));
    AgentProcess agent;
    ASSERT_TRUE(agent.start(service->url()));
    ASSERT_EQ(agent.get("/me", kCashier).status, 200);
    ASSERT_EQ(agent.get("/produtos?unidade_id=1", kCashier).status, 200);
    agent.kill();
    queueAfterRestartThenSignInAnew(agent, service, sales);
}

// Several tills share the agent, each its own user. The copy of /me is the
// last one the service answered (another till's), so after a restart the
// agent does not know whose session a till's is, although that till had read
// /me through it before. Its sales queued then must still go out once their
// cashier signs in anew, with the new session of the same user.
TEST(AgentCrash, ASaleQueuedAfterARestartGoesOutWhenItsCashierSignsInAnewWhileOthersShareTheAgent) {
    std::atomic<int> sales{0};
    auto service = std::make_unique<FakeUpstream>();
    service->setHandler(shopService(sales));
    const http::Headers other = {{"Authorization", "Bearer outro-1"}};
    AgentProcess agent;
    ASSERT_TRUE(agent.start(service->url()));
    ASSERT_EQ(agent.get("/me", kCashier).status, 200);
    ASSERT_EQ(agent.get("/produtos?unidade_id=1", kCashier).status, 200);
    // Another till of the shop signs in after it.
    ASSERT_EQ(agent.get("/me", other).status, 200);
    ASSERT_EQ(agent.get("/produtos?unidade_id=1", other).status, 200);
    agent.kill();
    queueAfterRestartThenSignInAnew(agent, service, sales);
}

}  // namespace
}  // namespace mervana::testing
