// The agent while the business service cannot be reached: cached reads,
// queued sales, refusals, and the sales' way back once it answers again.
#include "agent/tests/support/agent_process.hpp"
#include "agent/tests/support/fake_upstream.hpp"
#include "common/base64.hpp"
#include "common/testing/wait_until.hpp"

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

// Sells product 7 on two lines, 1 and 2, so a stock of 10 must drop to 7; counting only one of the
// lines would give 9 or 8.
const std::string kSale = R"({"unidade_id":1,"itens":[{"produto_id":7,"quantidade":1},{"produto_id":7,"quantidade":2}]})";
// The cashier's session: the fake service accepts every token, as the real
// one accepts a live session.
const http::Headers kCashier = {{"Authorization", "Bearer caixa-1"}};

// What the agent keeps instead of the token "caixa-1": printf caixa-1 | sha256sum
constexpr const char* kCashierDigest = "224a62b1cbeee064e7e0afee3cc79d6b409075e7532b180555ac957b987a83cf";

// The service is held by pointer so that a test can take it away and bring it back on the same
// port while the agent, which was told one address at its start, runs on.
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
        // Noted while the service exists: after goOffline() there is no object left to ask, and
        // comeBack() must open the very port the agent knows.
        port_ = upstream_->port();
    }
    // Leaves upstream_ null until comeBack(), so a test must not touch it in between. The requests
    // the old service had recorded go with it.
    void goOffline() { upstream_.reset(); }
    // The new service does not have the handler set in SetUp() and starts with no received
    // requests, so a test counts only what came after the return.
    void comeBack() { upstream_ = std::make_unique<FakeUpstream>(port_); }
    nlohmann::json status() { return nlohmann::json::parse(agent_.get("/desktop/status").body); }
    nlohmann::json queueFile() { return nlohmann::json::parse(agent_.readDataFile("queue.json")); }
    // The body of a sale in queue.json, as it will be sent.
    nlohmann::json queuedBody(std::size_t i) {
        // Text that is not base64 becomes an empty string, which parse() refuses by throwing, so a
        // broken entry fails the test.
        return nlohmann::json::parse(base64::decode(queueFile().at(i)["body"].get<std::string>()).value_or(""));
    }

    std::unique_ptr<FakeUpstream> upstream_ = std::make_unique<FakeUpstream>();
    std::uint16_t port_ = 0;
    AgentProcess agent_;
};

TEST_F(OfflineTest, AnswersReadsFromTheCacheAndRefusesTheRest) {
    // The read both fills the cache and shows the agent that the service accepts this session; the
    // offline read below needs the two.
    ASSERT_EQ(agent_.get("/clientes?x=1", kCashier).status, 200);
    goOffline();
    const auto cached = agent_.get("/clientes?x=1", kCashier);
    EXPECT_EQ(cached.status, 200);
    EXPECT_EQ(cached.body, R"({"ok":true})");
    EXPECT_EQ(cached.header("Content-Type"), "application/json");
    EXPECT_EQ(cached.header("X-Mervana-Offline"), "1");
    // The service sent an ETag with this answer, but the offline copy is served without it.
    EXPECT_FALSE(cached.has("ETag"));

    const std::string refusal =
        "{\"detail\":\"Sem internet e este conteúdo ainda não está disponível neste computador.\"}\n";
    // Each row differs in one point from a cached read or a sale that would be queued: another
    // method, a missing or different query, a trailing slash, a longer path, a body that is an
    // array or no JSON at all.
    const struct { const char* method; const char* target; const char* body; } refused[] = {
        {"HEAD", "/clientes?x=1", ""},  {"GET", "/clientes", ""},    {"GET", "/clientes?x=2", ""},
        {"PUT", "/vendas", "{}"},       {"POST", "/vendas/", "{}"},  {"POST", "/vendas/1/cancelar", "{}"},
        {"POST", "/vendas", "[1]"},     {"POST", "/vendas", "x"},    {"DELETE", "/produtos/1", ""},
    };
    for (const auto& r : refused) {
        const auto answer = agent_.request(r.method, r.target, kCashier, r.body);
        EXPECT_EQ(answer.status, 503) << r.method << " " << r.target;
        // An answer to HEAD has no body, so there is no text to compare.
        if (std::string(r.method) != "HEAD") {
            EXPECT_EQ(answer.body, refusal) << r.method << " " << r.target;
        }
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
    }
    EXPECT_EQ(status()["online"], false);
    // The refused POSTs must leave nothing in the queue, or a sale the till was told had failed
    // would go out later.
    EXPECT_EQ(status()["pendentes"], 0);
}

TEST_F(OfflineTest, QueuesSalesAndLowersTheCachedStock) {
    // Needed for the sale as well as for the stock: offline, the agent queues sales only for a
    // session the service has accepted for that store.
    ASSERT_EQ(agent_.get("/produtos?unidade_id=1", kCashier).status, 200);
    goOffline();
    const auto answer = agent_.request("POST", "/vendas?origem=pdv",
                                       {{"Content-Type", "application/json"}, kCashier[0]}, kSale);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    EXPECT_EQ(answer.header("X-Mervana-Offline"), "1");
    std::smatch match;
    // The raw string has the delimiter re because the pattern itself contains a parenthesis
    // followed by a quote, which would end a plain one.
    ASSERT_TRUE(std::regex_match(answer.body, match,
                                 std::regex(R"re(\{"offline":true,"queued":true,"local_id":"([0-9a-f]{32})"\})re")))
        << answer.body;
    const std::string id = match[1];

    const auto queued = queueFile();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["id"], id);
    // The query stays part of the queued path, so the sale is later sent to the address the till
    // used.
    EXPECT_EQ(queued[0]["path"], "/vendas?origem=pdv");
    EXPECT_EQ(queued[0]["attempts"], 0);
    EXPECT_EQ(status()["pendentes"], 1);

    // The body without a time of its own gets the moment it was queued.
    const auto first = queuedBody(0);
    // The id given to the till is also written into the sale as its operation id, so the answer,
    // the queue and the body name the same sale.
    EXPECT_EQ(first["client_operation_id"], id);
    EXPECT_TRUE(std::regex_match(first["feita_em"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)")))
        << first;

    // A sale that names its own operation and time keeps both; the answer
    // still gives the queue's id.
    const auto own = agent_.request("POST", "/vendas", kCashier,
                                    R"({"client_operation_id":"pdv-1","feita_em":"2026-12-15T22:10:00.250Z","unidade_id":1})");
    ASSERT_EQ(own.status, 200) << own.body;
    const auto ownId = nlohmann::json::parse(own.body)["local_id"].get<std::string>();
    EXPECT_NE(ownId, "pdv-1");
    EXPECT_EQ(queueFile()[1]["id"], ownId);
    // Compares the whole body: a sale that brings both members is queued with nothing added and
    // nothing replaced.
    EXPECT_EQ(queuedBody(1), (nlohmann::json{{"client_operation_id", "pdv-1"},
                                             {"feita_em", "2026-12-15T22:10:00.250Z"},
                                             {"unidade_id", 1}}));

    const auto products = nlohmann::json::parse(agent_.get("/produtos?unidade_id=1", kCashier).body);
    // 10 - (1 + 2) = 7. The second sale lists no items and so takes nothing.
    EXPECT_EQ(products[0]["estoque_nuvem"], 7);
    EXPECT_TRUE(products[1]["estoque_nuvem"].is_null());  // not sold
}

TEST_F(OfflineTest, TellsTheCashierWhenASaleCannotBeSaved) {
    ASSERT_EQ(agent_.get("/produtos?unidade_id=1", kCashier).status, 200);
    goOffline();
    // A directory cannot be opened as a file for writing, so one standing under this name makes
    // saving the queue fail.
    std::filesystem::create_directory(agent_.dataFile("queue.json.tmp"));
    const auto answer = agent_.request("POST", "/vendas", kCashier, kSale);
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    EXPECT_NE(nlohmann::json::parse(answer.body)["detail"].get<std::string>().find("NÃO foi salva"),
              std::string::npos);
    // The till was told the sale is not saved, so the cashier may enter it again; were it still in
    // the queue, it would be sold twice.
    EXPECT_EQ(status()["pendentes"], 0);
}

TEST_F(OfflineTest, SendsQueuedSalesWithTheirOwnSessionWhenTheServiceReturns) {
    ASSERT_EQ(agent_.get("/produtos?unidade_id=1", kCashier).status, 200);
    goOffline();
    agent_.request("POST", "/vendas", kCashier, kSale);
    agent_.request("POST", "/vendas", kCashier, R"({"unidade_id":1,"total":5})");
    comeBack();
    nlohmann::json state;
    // The first pass comes ten seconds after start.
    ASSERT_TRUE(waitUntil([&] { return (state = status())["pendentes"] == 0; }, 30s)) << state;
    EXPECT_EQ(state["online"], true);
    EXPECT_GT(state["last_sync"].get<std::int64_t>(), 0);
    const auto received = upstream_->received();
    // The service is new since comeBack(), so two requests mean that each sale was sent once and
    // nothing else was.
    ASSERT_EQ(received.size(), 2u);
    for (const auto& sale : received) {
        EXPECT_EQ(http::firstValue(sale.headers, "Authorization"), "Bearer caixa-1");
        // Exactly one replay header on each sale; a second copy would make the list differ.
        EXPECT_EQ(http::allValues(sale.headers, "X-Mervana-Replay"), std::vector<std::string>{"1"});
    }
    // The two sales must arrive in the order they were queued: the one with the total of 5 comes
    // second.
    EXPECT_TRUE(received[0].body.starts_with(R"({"client_operation_id":")"));
    EXPECT_NE(received[1].body.find(R"("total":5)"), std::string::npos);
    // An emptied queue is written as an empty array; the file itself stays.
    EXPECT_EQ(agent_.readDataFile("queue.json"), "[]");
}

TEST_F(OfflineTest, WarmsTheCacheAfterASuccessfulMe) {
    // Only /unidades names a unit, number 3, so a read for unidade_id=3 can come only from the
    // agent having followed that list.
    upstream_->setHandler([](const http::Request& req, http::Response& res) {
        res.body = req.target == "/unidades" ? R"([{"id":3,"nome":"Loja"}])" : "[]";
    });
    ASSERT_EQ(agent_.request("POST", "/me", {{"Authorization", "Bearer warm"}}).status, 200);
    // The warmer's last read is the unit's sellers.
    ASSERT_TRUE(waitUntil(
        [&] { return agent_.readDataFile("cache.json").find("GET /vendedores?unidade_id=3") != std::string::npos; }, 20s))
        << agent_.readDataFile("cache.json");
    goOffline();
    const http::Headers warm = {{"Authorization", "Bearer warm"}};
    EXPECT_EQ(agent_.get("/vendedores?unidade_id=3", warm).status, 200);
    // The sign-in above was a POST, and POST answers are not cached, so this copy comes from the
    // agent's own reading of /me.
    EXPECT_EQ(agent_.get("/me", warm).status, 200);
}

// Offline, the copies and the queue serve only sessions the service accepted
// for that data: not a request without a token, not a made-up token, not a
// cashier asking for another store, not a session that signed out or that
// the service refused.
TEST_F(OfflineTest, AnswersNobodyTheServiceDidNotAcceptForThatData) {
    // Decides by token: "expirado" gets 401 for everything, store 2 is open to "admin" alone and
    // 403 for the others, and the rest is answered.
    upstream_->setHandler([](const http::Request& req, http::Response& res) {
        const auto auth = http::firstValue(req.headers, "Authorization").value_or("");
        res.headers = {{"Content-Type", "application/json"}};
        if (auth == "Bearer expirado") res.status = 401;
        else if (req.target.ends_with("unidade_id=2") && auth != "Bearer admin") res.status = 403;
        else res.body = "[]";
    });
    // Each token tries each read while the service is up, so the agent sees for every session what
    // was granted and what was refused.
    for (const char* token : {"Bearer admin", "Bearer caixa-1", "Bearer expirado", "Bearer saiu"}) {
        const http::Headers auth = {{"Authorization", token}};
        for (const char* read : {"/usuarios", "/produtos?unidade_id=1", "/produtos?unidade_id=2"})
            agent_.get(read, auth);
    }
    // Signs out after its reads were accepted: the case is a session that had access and must lose
    // it.
    EXPECT_EQ(agent_.request("POST", "/auth/logout", {{"Authorization", "Bearer saiu"}}).status, 200);
    goOffline();

    // Rows give the Authorization value, the request and the status expected offline. The data
    // itself is cached by then, so a 503 on a GET comes from the session and not from a missing
    // copy.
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
        // An empty value means the header is left out altogether, not sent empty.
        if (*c.authorization) headers.emplace_back("Authorization", c.authorization);
        const bool otherStore = std::string_view(c.target) == "/vendas?unidade=2";
        // The row with ?unidade=2 sends a sale whose body names store 2, which caixa-1 was
        // refused; other POSTs send the sale for store 1 and GETs send no body.
        const auto answer = agent_.request(c.method, c.target, headers,
                                           otherStore ? R"({"unidade_id":2})" : (*c.method == 'P' ? kSale : ""));
        EXPECT_EQ(answer.status, c.status) << c.authorization << " " << c.method << " " << c.target;
    }
    // Of the POST rows only the last is accepted, so one sale is waiting.
    EXPECT_EQ(status()["pendentes"], 1);
}

// A sale nested far deeper than any real one is refused plainly, and the
// agent keeps serving.
TEST_F(OfflineTest, RefusesADeeplyNestedSaleAndKeepsRunning) {
    ASSERT_EQ(agent_.get("/produtos?unidade_id=1", kCashier).status, 200);
    goOffline();
    // The brackets balance, so the text is valid JSON and only its depth of 100,000 can be the
    // reason for refusing it. A parser that calls itself for each level could run out of stack
    // here.
    const std::string deep = R"({"unidade_id":1,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const auto answer = agent_.request("POST", "/vendas", kCashier, deep);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(status()["pendentes"], 0);
}

// A service address where nothing listens.
std::string unreachableUrl() {
    // The probe takes a port and gives it up at the end of the inner block; only the number is
    // kept, and nobody answers there any more.
    std::uint16_t closedPort;
    {
        FakeUpstream probe;
        closedPort = probe.port();
    }
    return "http://127.0.0.1:" + std::to_string(closedPort);
}

// A cashier whom the service once let read store 1's products, in the
// agent's cache.json before it starts.
void seedCashierCache(const AgentProcess& agent) {
    // The agent has not run yet, so its data directory may not exist, and the stream below would
    // not create it.
    std::filesystem::create_directories(agent.dataFile(""));
    std::ofstream cache(agent.dataFile("cache.json"));
    // The entry lists the digest of the cashier's token under its sessions, which is what lets
    // kCashier queue sales for store 1 although this agent never reached a service. The stream is
    // closed on return, so the text is in the file before the caller starts the agent.
    cache << R"({"GET /produtos?unidade_id=1":{"status":200,"content_type":"application/json","body":"W10=",)"
          << R"("updated_at":1,"sessions":[")" << kCashierDigest << R"("]}})";
}

// Every sale answered as queued is on the disk, whenever the process dies.
TEST(OfflineDurability, QueuedSalesSurviveAKillAtAnyInstant) {
    const std::string unreachable = unreachableUrl();
    // One agent for all rounds: each start finds the queue the last kill left, so later rounds
    // write a longer file.
    AgentProcess agent;
    seedCashierCache(agent);
    // Each round kills the agent once this many more sales were acknowledged,
    // so the kill lands at another point of the queue's writing.
    for (const std::size_t killAfter : {1u, 7u, 23u}) {
        SCOPED_TRACE("kill after " + std::to_string(killAfter) + " sales");
        ASSERT_TRUE(agent.start(unreachable));
        std::mutex mu;
        std::set<std::string> acknowledged;
        std::atomic<bool> stop{false};
        std::vector<std::thread> cashiers;
        // Four tills post without pause, so sales overlap and the kill is likely to land while
        // some are under way.
        for (int c = 0; c < 4; ++c)
            cashiers.emplace_back([&] {
                while (!stop) {
                    const auto answer = agent.request("POST", "/vendas", kCashier, kSale);
                    // Once the agent is dead the requests fail; they are skipped, and the loop
                    // turns until stop is set.
                    if (answer.status != 200) continue;
                    const auto doc = nlohmann::json::parse(answer.body, nullptr, false);
                    std::lock_guard lock(mu);
                    acknowledged.insert(doc["local_id"].get<std::string>());
                }
            });
        // Sales may be acknowledged before this count is taken, so the goal is counted from here:
        // with 2 already in and killAfter 7, the kill waits for 9.
        const std::size_t before = [&] {
            std::lock_guard lock(mu);
            return acknowledged.size();
        }();
        const bool reached = waitUntil(
            [&] {
                std::lock_guard lock(mu);
                return acknowledged.size() >= before + killAfter;
            },
            30s);
        // Killed while the tills are still posting. Setting stop first would let the queue come to
        // rest and leave no write to interrupt.
        agent.kill();
        stop = true;
        for (auto& t : cashiers) t.join();
        // Checked only after the threads are joined: a failed ASSERT returns at once, and
        // destroying a running std::thread would end the whole test program.
        ASSERT_TRUE(reached) << "the agent acknowledged no sale in time";

        const auto queue = nlohmann::json::parse(agent.readDataFile("queue.json"), nullptr, false);
        // Wherever the kill fell, the file must be a complete array and not a half-written one.
        ASSERT_TRUE(queue.is_array());
        std::set<std::string> onDisk;
        for (const auto& sale : queue) onDisk.insert(sale["id"].get<std::string>());
        // Checked in one direction only. The disk may hold more: sales of earlier rounds, and
        // sales written just before the kill whose answer never got out.
        for (const auto& id : acknowledged) EXPECT_TRUE(onDisk.count(id)) << "lost sale " << id;
    }
}

// After a restart the queue comes back from queue.json, and every sale in it
// is sent, once, as it was queued, when its cashier signs in again.
TEST(OfflineDurability, ARestartedAgentSendsEverySaleQueuedBeforeIt) {
    AgentProcess agent;
    seedCashierCache(agent);
    ASSERT_TRUE(agent.start(unreachableUrl()));
    std::vector<std::string> ids;
    for (const char* total : {"1", "2", "3"}) {
        // The total also gives the second of the sale's time: "2" makes 20:00:02 and a total of 2,
        // so each sale can be told apart when it arrives.
        const auto answer = agent.request("POST", "/vendas", kCashier,
                                          std::string(R"({"unidade_id":1,"feita_em":"2026-12-15T20:00:0)") + total +
                                              R"(.000Z","total":)" + total + "}");
        ASSERT_EQ(answer.status, 200) << answer.body;
        ids.push_back(nlohmann::json::parse(answer.body)["local_id"].get<std::string>());
    }
    // A kill and not an orderly end, so the queue must already be on the disk.
    agent.kill();

    FakeUpstream service;
    service.setHandler([](const http::Request&, http::Response& res) {
        res.status = 201;
        res.body = "{}";
    });
    ASSERT_TRUE(agent.start(service.url()));
    // Back from the disk before anything is sent.
    EXPECT_NE(agent.get("/desktop/status").body.find(R"("pendentes":3)"), std::string::npos)
        << agent.get("/desktop/status").body;
    // The cashier comes back: the service accepts the session again.
    ASSERT_EQ(agent.get("/me", kCashier).status, 201);
    ASSERT_TRUE(waitUntil([&] { return agent.readDataFile("queue.json") == "[]"; }, 30s))
        << agent.readDataFile("queue.json");

    std::vector<nlohmann::json> sent;
    // Other requests, the /me above among them, reach the service too, so the sales are picked out
    // by target.
    for (const auto& req : service.received())
        if (req.target == "/vendas") {
            EXPECT_EQ(http::firstValue(req.headers, "Authorization"), "Bearer caixa-1");
            EXPECT_EQ(http::firstValue(req.headers, "X-Mervana-Replay"), "1");
            sent.push_back(nlohmann::json::parse(req.body));
        }
    // Three and no more: a sale sent twice would show here.
    ASSERT_EQ(sent.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Sale i must carry the i-th id handed out, so this checks the order of sending too: index
        // 0 has second 01 and total 1. Parsed objects are compared, so the order of members in the
        // text does not matter.
        EXPECT_EQ(sent[i], (nlohmann::json{{"client_operation_id", ids[i]},
                                           {"feita_em", "2026-12-15T20:00:0" + std::to_string(i + 1) + ".000Z"},
                                           {"total", i + 1},
                                           {"unidade_id", 1}}));
    }
}

}  // namespace
}  // namespace mervana::testing
