// A till whose agent dies a moment after the till read its store's list:
// what the service answered before the crash must still serve offline after
// it, as the sales queued before it do.
#include "agent/tests/support/agent_process.hpp"
#include "agent/tests/support/fake_upstream.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

}  // namespace
}  // namespace mervana::testing
