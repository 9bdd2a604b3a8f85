// The agent while the business service cannot be reached: cached reads,
// queued sales, refusals, and the sales' way back once it answers again.
#include "agent/tests/support/agent_process.hpp"
#include "agent/tests/support/fake_upstream.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace mervana::testing {
namespace {

using namespace std::chrono_literals;

const std::string kSale = R"({"unidade_id":1,"itens":[{"produto_id":7,"quantidade":1},{"produto_id":7,"quantidade":2}]})";
// The cashier's session: the fake service accepts every token, as the real
// one accepts a live session.
const http::Headers kCashier = {{"Authorization", "Bearer caixa-1"}};

// What the agent keeps instead of the token "caixa-1": printf caixa-1 | sha256sum
constexpr const char* kCashierDigest = "224a62b1cbeee064e7e0afee3cc79d6b409075e7532b180555ac957b987a83cf";

class OfflineTest : public ::testing::Test {
protected:
    void SetUp() override {
        upstream_->setHandler([](const http::Request& req, http::Response& res) {
            res.headers = {{"Content-Type", "application/json"}, {"ETag", "\"p1\""}};
            if (req.target == "/produtos?unidade_id=1")
                res.body = R"([{"id":7,"nome":"Café","estoque_nuvem":10},{"id":8,"estoque_nuvem":null}])";
            else if (req.target.starts_with("/vendas"))
                res.status = 201;
            else
                res.body = R"({"ok":true})";
        });
        ASSERT_TRUE(agent_.start(upstream_->url()));
        port_ = upstream_->port();
    }
    void goOffline() { upstream_.reset(); }
    void comeBack() { upstream_ = std::make_unique<FakeUpstream>(port_); }
    nlohmann::json status() { return nlohmann::json::parse(agent_.get("/desktop/status").body); }
    nlohmann::json queueFile() { return nlohmann::json::parse(agent_.readDataFile("queue.json")); }

    std::unique_ptr<FakeUpstream> upstream_ = std::make_unique<FakeUpstream>();
    std::uint16_t port_ = 0;
    AgentProcess agent_;
};

TEST_F(OfflineTest, AnswersReadsFromTheCacheAndRefusesTheRest) {
    ASSERT_EQ(agent_.get("/clientes?x=1", kCashier).status, 200);
    goOffline();
    const auto cached = agent_.get("/clientes?x=1", kCashier);
    EXPECT_EQ(cached.status, 200);
    EXPECT_EQ(cached.body, R"({"ok":true})");
    EXPECT_EQ(cached.header("Content-Type"), "application/json");
    EXPECT_EQ(cached.header("X-Mervana-Offline"), "1");
    EXPECT_FALSE(cached.has("ETag"));

    const std::string refusal =
        "{\"detail\":\"Sem internet e este conteúdo ainda não está disponível neste computador.\"}\n";
    const struct { const char* method; const char* target; const char* body; } refused[] = {
        {"HEAD", "/clientes?x=1", ""},  {"GET", "/clientes", ""},    {"GET", "/clientes?x=2", ""},
        {"PUT", "/vendas", "{}"},       {"POST", "/vendas/", "{}"},  {"POST", "/vendas/1/cancelar", "{}"},
        {"POST", "/vendas", "[1]"},     {"POST", "/vendas", "x"},    {"DELETE", "/produtos/1", ""},
    };
    for (const auto& r : refused) {
        const auto answer = agent_.request(r.method, r.target, kCashier, r.body);
        EXPECT_EQ(answer.status, 503) << r.method << " " << r.target;
        if (std::string(r.method) != "HEAD") {
            EXPECT_EQ(answer.body, refusal) << r.method << " " << r.target;
        }
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
    }
    EXPECT_EQ(status()["online"], false);
    EXPECT_EQ(status()["pendentes"], 0);
}

TEST_F(OfflineTest, QueuesSalesAndLowersTheCachedStock) {
    ASSERT_EQ(agent_.get("/produtos?unidade_id=1", kCashier).status, 200);
    goOffline();
    const auto answer = agent_.request("POST", "/vendas?origem=pdv",
                                       {{"Content-Type", "application/json"}, kCashier[0]}, kSale);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    EXPECT_EQ(answer.header("X-Mervana-Offline"), "1");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(answer.body, match,
                                 std::regex(R"re(\{"offline":true,"queued":true,"local_id":"([0-9a-f]{32})"\})re")))
        << answer.body;
    const std::string id = match[1];

    const auto queued = queueFile();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["id"], id);
    EXPECT_EQ(queued[0]["path"], "/vendas?origem=pdv");
    EXPECT_EQ(queued[0]["attempts"], 0);
    EXPECT_EQ(status()["pendentes"], 1);

    // A sale that names its own operation keeps it; the answer still gives the queue's id.
    const auto own = agent_.request("POST", "/vendas", kCashier, R"({"client_operation_id":"pdv-1","unidade_id":1})");
    const auto ownId = nlohmann::json::parse(own.body)["local_id"].get<std::string>();
    EXPECT_NE(ownId, "pdv-1");
    EXPECT_NE(queueFile()[1]["body"].get<std::string>(), "");

    const auto products = nlohmann::json::parse(agent_.get("/produtos?unidade_id=1", kCashier).body);
    EXPECT_EQ(products[0]["estoque_nuvem"], 7);
    EXPECT_TRUE(products[1]["estoque_nuvem"].is_null());  // not sold
}

TEST_F(OfflineTest, TellsTheCashierWhenASaleCannotBeSaved) {
    ASSERT_EQ(agent_.get("/produtos?unidade_id=1", kCashier).status, 200);
    goOffline();
    std::filesystem::create_directory(agent_.dataFile("queue.json.tmp"));
    const auto answer = agent_.request("POST", "/vendas", kCashier, kSale);
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    EXPECT_NE(nlohmann::json::parse(answer.body)["detail"].get<std::string>().find("NÃO foi salva"),
              std::string::npos);
    EXPECT_EQ(status()["pendentes"], 0);
}

TEST_F(OfflineTest, SendsQueuedSalesWithTheirOwnSessionWhenTheServiceReturns) {
    ASSERT_EQ(agent_.get("/produtos?unidade_id=1", kCashier).status, 200);
    goOffline();
    agent_.request("POST", "/vendas", kCashier, kSale);
    agent_.request("POST", "/vendas", kCashier, R"({"unidade_id":1,"total":5})");
    comeBack();
    nlohmann::json state;
    for (int i = 0; i < 150; ++i) {  // the first pass comes ten seconds after start
        state = status();
        if (state["pendentes"] == 0) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(state["pendentes"], 0);
    EXPECT_EQ(state["online"], true);
    EXPECT_GT(state["last_sync"].get<std::int64_t>(), 0);
    const auto received = upstream_->received();
    ASSERT_EQ(received.size(), 2u);
    for (const auto& sale : received) EXPECT_EQ(http::firstValue(sale.headers, "Authorization"), "Bearer caixa-1");
    EXPECT_TRUE(received[0].body.starts_with(R"({"client_operation_id":")"));
    EXPECT_NE(received[1].body.find(R"("total":5)"), std::string::npos);
    EXPECT_EQ(agent_.readDataFile("queue.json"), "[]");
}

TEST_F(OfflineTest, WarmsTheCacheAfterASuccessfulMe) {
    upstream_->setHandler([](const http::Request& req, http::Response& res) {
        res.body = req.target == "/unidades" ? R"([{"id":3,"nome":"Loja"}])" : "[]";
    });
    ASSERT_EQ(agent_.request("POST", "/me", {{"Authorization", "Bearer warm"}}).status, 200);
    for (int i = 0; i < 100 && upstream_->received().size() < 9; ++i) std::this_thread::sleep_for(20ms);
    goOffline();
    const http::Headers warm = {{"Authorization", "Bearer warm"}};
    EXPECT_EQ(agent_.get("/vendedores?unidade_id=3", warm).status, 200);
    EXPECT_EQ(agent_.get("/me", warm).status, 200);
}

// Offline, the copies and the queue serve only sessions the service accepted
// for that data: not a request without a token, not a made-up token, not a
// cashier asking for another store, not a session that signed out or that
// the service refused.
TEST_F(OfflineTest, AnswersNobodyTheServiceDidNotAcceptForThatData) {
    upstream_->setHandler([](const http::Request& req, http::Response& res) {
        const auto auth = http::firstValue(req.headers, "Authorization").value_or("");
        res.headers = {{"Content-Type", "application/json"}};
        if (auth == "Bearer expirado") res.status = 401;
        else if (req.target.ends_with("unidade_id=2") && auth != "Bearer admin") res.status = 403;
        else res.body = "[]";
    });
    for (const char* token : {"Bearer admin", "Bearer caixa-1", "Bearer expirado", "Bearer saiu"}) {
        const http::Headers auth = {{"Authorization", token}};
        for (const char* read : {"/usuarios", "/produtos?unidade_id=1", "/produtos?unidade_id=2"})
            agent_.get(read, auth);
    }
    EXPECT_EQ(agent_.request("POST", "/auth/logout", {{"Authorization", "Bearer saiu"}}).status, 200);
    goOffline();

    const struct { const char* authorization; const char* method; const char* target; int status; } cases[] = {
        {"", "GET", "/usuarios", 503},
        {"Bearer inventado", "GET", "/usuarios", 503},
        {"Basic YWRtaW46YWRtaW4=", "GET", "/usuarios", 503},
        {"Bearer expirado", "GET", "/produtos?unidade_id=1", 503},
        {"Bearer saiu", "GET", "/produtos?unidade_id=1", 503},
        {"Bearer caixa-1", "GET", "/produtos?unidade_id=2", 503},
        {"Bearer caixa-1", "GET", "/produtos?unidade_id=1", 200},
        {"bearer admin", "GET", "/produtos?unidade_id=2", 200},  // the scheme in any case
        {"", "POST", "/vendas", 503},
        {"Bearer inventado", "POST", "/vendas", 503},
        {"Bearer saiu", "POST", "/vendas", 503},
        {"Bearer caixa-1", "POST", "/vendas?unidade=2", 503},
        {"Bearer caixa-1", "POST", "/vendas", 200},
    };
    for (const auto& c : cases) {
        http::Headers headers;
        if (*c.authorization) headers.emplace_back("Authorization", c.authorization);
        const bool otherStore = std::string_view(c.target) == "/vendas?unidade=2";
        const auto answer = agent_.request(c.method, c.target, headers,
                                           otherStore ? R"({"unidade_id":2})" : (*c.method == 'P' ? kSale : ""));
        EXPECT_EQ(answer.status, c.status) << c.authorization << " " << c.method << " " << c.target;
    }
    EXPECT_EQ(status()["pendentes"], 1);
}

// A sale nested far deeper than any real one is refused plainly, and the
// agent keeps serving.
TEST_F(OfflineTest, RefusesADeeplyNestedSaleAndKeepsRunning) {
    ASSERT_EQ(agent_.get("/produtos?unidade_id=1", kCashier).status, 200);
    goOffline();
    const std::string deep = R"({"unidade_id":1,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const auto answer = agent_.request("POST", "/vendas", kCashier, deep);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(status()["pendentes"], 0);
}

// Every sale answered as queued is on the disk, whenever the process dies.
TEST(OfflineDurability, QueuedSalesSurviveAKillAtAnyInstant) {
    std::uint16_t closedPort;
    {
        FakeUpstream probe;
        closedPort = probe.port();
    }
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closedPort);
    AgentProcess agent;
    // A cashier whom the service once let read store 1's products.
    std::filesystem::create_directories(agent.dataFile(""));
    {
        std::ofstream cache(agent.dataFile("cache.json"));
        cache << R"({"GET /produtos?unidade_id=1":{"status":200,"content_type":"application/json","body":"W10=",)"
              << R"("updated_at":1,"sessions":[")" << kCashierDigest << R"("]}})";
    }
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(agent.start(unreachable));
        std::mutex mu;
        std::set<std::string> acknowledged;
        std::atomic<bool> stop{false};
        std::vector<std::thread> cashiers;
        for (int c = 0; c < 4; ++c)
            cashiers.emplace_back([&] {
                while (!stop) {
                    const auto answer = agent.request("POST", "/vendas", kCashier, kSale);
                    if (answer.status != 200) continue;
                    const auto doc = nlohmann::json::parse(answer.body, nullptr, false);
                    std::lock_guard lock(mu);
                    acknowledged.insert(doc["local_id"].get<std::string>());
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 97 * round));
        agent.kill();
        stop = true;
        for (auto& t : cashiers) t.join();

        const auto queue = nlohmann::json::parse(agent.readDataFile("queue.json"), nullptr, false);
        ASSERT_TRUE(queue.is_array()) << "round " << round;
        std::set<std::string> onDisk;
        for (const auto& sale : queue) onDisk.insert(sale["id"].get<std::string>());
        EXPECT_FALSE(acknowledged.empty());
        for (const auto& id : acknowledged) EXPECT_TRUE(onDisk.count(id)) << "lost sale " << id;
    }
}

}  // namespace
}  // namespace mervana::testing
