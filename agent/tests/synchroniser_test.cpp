/*
 * Tests syncQueue(), which sends queued sales, and warm(), which fills the cache with a session's
 * reads, both working on a Store and a fake service. Each test prepares the queue, sessions or
 * cache, programs the fake's answers, runs one or more passes, and compares what the fake received
 * with what the store kept. An accepted sale leaves the queue, a refused one stays with its
 * reason, and a failed exchange ends the pass. The calls run on the test's own thread except in
 * the race test, which needs a pass and new sales at the same time.
 */
#include "agent/src/synchroniser.hpp"

#include "agent/platform/system.hpp"

#include "agent/src/sale_queue.hpp"
#include "agent/tests/support/fake_upstream.hpp"
#include "common/testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <thread>

namespace mervana::agent {
namespace {

using namespace std::chrono_literals;

// A store in a temporary directory, talking to a fake service through the
// real HTTP client with a short time-out.
class SynchroniserTest : public ::testing::Test {
protected:
    // The 500 ms limit keeps the time-out test quick; a handler that must outlast it sleeps
    // longer, and the race test brings its own client.
    SynchroniserTest() : client_(platform::makeHttpClient(500ms, kBodyLimit)) {
        store_.dir = dir_.path();
        store_.token = "Bearer abc";
    }
    // Reads the address from the current fake, so a test that stops or replaces upstream_ takes
    // its Upstream beforehand.
    Upstream upstream() { return Upstream{upstream_->url(), *client_}; }
    void queue(const std::string& id) {
        // The id is repeated in the body as n, which is how answerBy() and the assertions tell
        // sales apart. Session and user stay empty, so these sales go out with store_.token.
        store_.queue.push_back(QueueItem{id, "/vendas", R"({"n":")" + id + "\"}", 1, {}, 0, {}, {}});
    }
    std::vector<std::string> queuedIds() {
        std::vector<std::string> ids;
        for (const auto& q : store_.queue) ids.push_back(q.ID);
        return ids;
    }
    // Answers each sale by the name in its body.
    void answerBy(std::function<void(const std::string&, http::Response&)> answer) {
        upstream_->setHandler([answer](const http::Request& req, http::Response& res) {
            // A body without n gives an empty name, but one that is not JSON makes parse() throw,
            // so this suits sales and not reads with an empty body.
            const auto n = nlohmann::json::parse(req.body).value("n", "");
            answer(n, res);
        });
    }

    testing::TempDir dir_;
    std::unique_ptr<platform::HttpClient> client_;
    std::unique_ptr<testing::FakeUpstream> upstream_ = std::make_unique<testing::FakeUpstream>();
    Store store_;
};

TEST_F(SynchroniserTest, KeepsRefusedSalesAndStopsAtTheFirstFailedExchange) {
    for (const char* id : {"A", "B", "C", "D"}) queue(id);
    answerBy([](const std::string& n, http::Response& res) {
        if (n == "A") {
            res.status = 400;
            res.body = R"({"detail":"Caixa fechado"})";
        } else if (n == "B") {
            res.status = 201;
        } else if (n == "C") {
            std::this_thread::sleep_for(900ms);  // past the client's time-out
        }
    });
    syncQueue(store_, upstream());
    // A was refused with 400 and stays, yet the pass went on; B got 201 and left; C timed out,
    // which ended the pass before D.
    EXPECT_EQ(queuedIds(), (std::vector<std::string>{"A", "C", "D"}));
    EXPECT_EQ(store_.queue[0].Attempts, 1);
    EXPECT_EQ(store_.queue[0].LastError, "Caixa fechado");
    EXPECT_EQ(store_.queue[1].Attempts, 1);
    // The wording comes from the HTTP client, so only its presence is checked.
    EXPECT_FALSE(store_.queue[1].LastError.empty());
    EXPECT_EQ(store_.queue[2].Attempts, 0);  // never tried
    EXPECT_FALSE(store_.online);
    // The time of the pass is recorded even though it was cut short.
    EXPECT_GT(store_.lastSync, 0);
    ASSERT_EQ(upstream_->received().size(), 3u);
    for (const auto& sent : upstream_->received()) {
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, "/vendas");
        EXPECT_EQ(http::firstValue(sent.headers, "Authorization"), "Bearer abc");
        EXPECT_EQ(http::firstValue(sent.headers, "Content-Type"), "application/json");
        // Every sale sent from the queue says it is a replay, refused or not.
        EXPECT_EQ(http::allValues(sent.headers, "X-Mervana-Replay"), std::vector<std::string>{"1"});
    }
}

TEST_F(SynchroniserTest, WritesHttpStatusWhenTheDetailIsNotText) {
    queue("A");
    queue("B");
    answerBy([](const std::string& n, http::Response& res) {
        // A has a detail that is a list and B a body that is not JSON; neither yields a text to
        // show, so the status code is stored instead.
        res.status = n == "A" ? 422 : 500;
        res.body = n == "A" ? R"({"detail":[{"msg":"campo"}]})" : "Internal Server Error";
    });
    syncQueue(store_, upstream());
    // The second pass shows that refused sales are sent again and that Attempts adds up.
    syncQueue(store_, upstream());
    EXPECT_EQ(store_.queue[0].LastError, "HTTP 422");
    EXPECT_EQ(store_.queue[1].LastError, "HTTP 500");
    EXPECT_EQ(store_.queue[0].Attempts, 2);  // never given up
    // Even a 500 is an answer, so the service counts as reachable; only a failed exchange turns
    // online off.
    EXPECT_TRUE(store_.online);
}

TEST_F(SynchroniserTest, SendsNothingWithoutATokenOrAQueue) {
    // The token is still set here, so the empty queue alone must stop the pass; the second call
    // has a sale but no token.
    syncQueue(store_, upstream());  // empty queue
    queue("A");
    store_.token.clear();
    syncQueue(store_, upstream());
    EXPECT_TRUE(upstream_->received().empty());
    // A pass with nothing to send does not count as a synchronisation.
    EXPECT_EQ(store_.lastSync, 0);
    EXPECT_EQ(store_.queue.size(), 1u);
}

TEST_F(SynchroniserTest, SendsTheQueueWhenTheServiceComesBack) {
    const auto port = upstream_->port();
    // Taken once and used for both passes, so the second one reaches the new fake only because it
    // listens on the old port.
    const Upstream service = upstream();
    queue("A");
    queue("B");
    upstream_->stop();
    syncQueue(store_, service);
    EXPECT_EQ(queuedIds(), (std::vector<std::string>{"A", "B"}));
    // The refused connection costs A one attempt and ends the pass, so B is not charged for an
    // outage.
    EXPECT_EQ(store_.queue[0].Attempts, 1);
    EXPECT_EQ(store_.queue[1].Attempts, 0);
    EXPECT_FALSE(store_.online);

    // The new fake binds before the old object is destroyed, so stop() must already have released
    // the port.
    upstream_ = std::make_unique<testing::FakeUpstream>(port);
    syncQueue(store_, service);
    EXPECT_TRUE(store_.queue.empty());
    EXPECT_TRUE(store_.online);
    std::string file;
    ASSERT_TRUE(platform::readFile(dir_.file("queue.json"), file));
    // The file must follow the queue in memory down to an empty list.
    EXPECT_EQ(file, "[]");
    // The new fake starts its own record, so the attempt made during the outage is not in this
    // count.
    ASSERT_EQ(upstream_->received().size(), 2u);
    EXPECT_EQ(upstream_->received()[0].body, R"({"n":"A"})");
}

// Sales queued by request threads while a pass is sending stay queued, after
// what the pass kept. Runs under ThreadSanitizer in CI.
TEST_F(SynchroniserTest, RaceSalesQueuedDuringAPassAreKeptInOrder) {
    queue("A");
    queue("B");
    // Guards arrived and added, the two halves of a handshake: the handler reports that A is at
    // the service, then the test reports that the new sales are queued.
    std::mutex mu;
    std::condition_variable cv;
    bool arrived = false, added = false;
    answerBy([&](const std::string& n, http::Response& res) {
        if (n == "A") {
            // A is held at the service until the cashiers have queued theirs.
            std::unique_lock lock(mu);
            arrived = true;
            cv.notify_all();
            // The limit lets a broken run fail instead of hanging; the wait releases mu, so the
            // test can set added.
            cv.wait_for(lock, 10s, [&] { return added; });
            res.status = 201;
        } else {
            res.status = 409;
            res.body = R"({"detail":"Recusada"})";
        }
    });
    // The cached read is for unit 1 and for the session of Bearer abc, the same unit and session
    // the cashiers use below.
    store_.cache["GET /produtos?unidade_id=1"] = std::make_shared<const Cached>(Cached{200, "application/json", {}, "[]", 1, {sessionDigest("Bearer abc")}});
    // A is held at the service for as long as the cashiers take, which on a
    // loaded machine may be longer than the fixture client's time-out.
    const auto patientClient = platform::makeHttpClient(30s, kBodyLimit);
    // The client's 30 seconds exceed the handler's 10-second wait, so A still gets its 201 if
    // added is never set.
    const Upstream patient{upstream_->url(), *patientClient};
    std::thread pass([&] { syncQueue(store_, patient); });
    bool passIsSending;
    {
        std::unique_lock lock(mu);
        passIsSending = cv.wait_for(lock, 10s, [&] { return arrived; });
    }
    std::vector<std::thread> cashiers;
    // If A never arrived there is no pass to race with, so no cashier starts and the test goes on
    // to the joins.
    for (int i = 0; i < 4 && passIsSending; ++i)
        cashiers.emplace_back([&] { addSale(store_, "/vendas", R"({"unidade_id":1})", "Bearer abc"); });
    for (auto& t : cashiers) t.join();
    {
        std::lock_guard lock(mu);
        // Set under mu, so the handler cannot check the flag, miss the change and then sleep
        // through the notification.
        added = true;
    }
    cv.notify_all();
    pass.join();
    // Checked only after the joins: a failed ASSERT leaves the test, and destroying a std::thread
    // that is still joinable ends the whole process.
    ASSERT_TRUE(passIsSending) << "the pass never sent its first sale";
    std::lock_guard lock(store_.mu);
    // Two sales at the start plus four from the cashiers make six; A was accepted, which leaves
    // five.
    ASSERT_EQ(store_.queue.size(), 5u);
    EXPECT_EQ(store_.queue[0].ID, "B");
    EXPECT_EQ(store_.queue[0].LastError, "Recusada");
    // Zero attempts show that the running pass did not pick up sales added after it began.
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(store_.queue[i].Attempts, 0);
}

TEST_F(SynchroniserTest, WarmerCachesTheSessionReadsForEveryUnit) {
    upstream_->setHandler([](const http::Request& req, http::Response& res) {
        res.headers = {{"Content-Type", "application/json"}};
        // Only usable ids count as units: 1 is taken as it is, 2.7 is cut to 2, and the text "3"
        // and the entry without an id are skipped.
        if (req.target == "/unidades") res.body = R"([{"id":1,"nome":"Centro"},{"id":2.7},{"id":"3"},{"nome":"x"}])";
        else if (req.target == "/clientes") res.status = 500;
        else if (req.target == "/depositos?unidade_id=2") res.status = 403;
        else res.body = "[]";
    });
    warm(store_, upstream(), "Bearer warm");
    std::vector<std::string> keys;
    for (const auto& [key, entry] : store_.cache) keys.push_back(key);
    // Ten of the twelve reads are stored. The customers' 500 and the 403 for unit 2's depositos
    // leave no entry, and neither stops the reads that follow.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "GET /caixas-terminais?unidade_id=1", "GET /caixas-terminais?unidade_id=2",
                        "GET /depositos?unidade_id=1", "GET /me", "GET /me/permissoes",
                        "GET /produtos?unidade_id=1", "GET /produtos?unidade_id=2", "GET /unidades",
                        "GET /vendedores?unidade_id=1", "GET /vendedores?unidade_id=2"}));
    const auto received = upstream_->received();
    // Four reads belong to the session as a whole and four more are made for each of the two
    // units: 4 + 4 × 2 = 12.
    ASSERT_EQ(received.size(), 12u);
    EXPECT_EQ(received[0].target, "/me");
    // Index 4 is the first read for a unit, since the four session-wide ones come before it.
    EXPECT_EQ(received[4].target, "/produtos?unidade_id=1");
    EXPECT_EQ(http::firstValue(received[0].headers, "Authorization"), "Bearer warm");
    // The replay header marks queued sales, so a plain read must not carry it.
    for (const auto& read : received) EXPECT_FALSE(http::firstValue(read.headers, "X-Mervana-Replay")) << read.target;
}

// Each sale goes on behalf of the person who made it: with its own session,
// or a later session of the same user, never with someone else's token; a
// sale that nobody may send yet waits without holding up the others.
TEST_F(SynchroniserTest, SendsEachSaleOnBehalfOfItsOwnUser) {
    store_.token = "Bearer admin";  // the last token seen is the administrator's
    // Ana has two live sessions, so the test can tell a sale's own session from merely the latest
    // one of the same user.
    for (const auto& [authorization, user] : {std::pair{"Bearer ana-1", "ana"}, std::pair{"Bearer ana-2", "ana"},
                                              std::pair{"Bearer admin", "admin"}}) {
        store_.acceptSession(authorization);
        store_.setSessionUser(authorization, user);
    }
    const auto sale = [&](const std::string& id, const std::string& session, const std::string& user) {
        store_.queue.push_back(QueueItem{id, "/vendas", R"({"n":")" + id + "\"}", 1, {}, 0, session, user});
    };
    sale("own", sessionDigest("Bearer ana-1"), "ana");
    sale("expired", sessionDigest("Bearer ana-0"), "ana");  // ana's earlier session, gone
    sale("bruno", sessionDigest("Bearer bruno-1"), "bruno");  // nobody may send it yet
    // It names a session nobody knows and no user, so it must wait and not fall back to the last
    // token.
    sale("unknown", sessionDigest("Bearer x"), "");
    sale("old", "", "");  // queued before sales named their session
    answerBy([](const std::string&, http::Response& res) { res.status = 201; });
    syncQueue(store_, upstream());

    std::map<std::string, std::string> sentWith;
    for (const auto& req : upstream_->received())
        sentWith[nlohmann::json::parse(req.body).value("n", "")] = *http::firstValue(req.headers, "Authorization");
    // own keeps ana-1 although ana-2 is newer; expired moves to ana-2 through the user's name; old
    // names no session and so takes store_.token.
    EXPECT_EQ(sentWith, (std::map<std::string, std::string>{
                            {"own", "Bearer ana-1"}, {"expired", "Bearer ana-2"}, {"old", "Bearer admin"}}));
    // old was queued behind these two and still went out, so a waiting sale does not block the
    // rest.
    EXPECT_EQ(queuedIds(), (std::vector<std::string>{"bruno", "unknown"}));
    // Waiting is not an attempt: the counter stays at 0 while LastError tells the user why the
    // sale is still here.
    EXPECT_EQ(store_.queue[0].Attempts, 0);
    EXPECT_NE(store_.queue[0].LastError.find("Aguardando"), std::string::npos);
}

TEST_F(SynchroniserTest, ASessionTheServiceRefusesIsNotUsedAgain) {
    store_.acceptSession("Bearer abc");
    store_.cache["GET /produtos?unidade_id=1"] = std::make_shared<const Cached>(Cached{200, "", {}, "[]", 1, {sessionDigest("Bearer abc")}});
    // The sale belongs to the session about to be refused, and ana has no other one to fall back
    // on.
    store_.queue.push_back(QueueItem{"A", "/vendas", R"({"n":"A"})", 1, {}, 0, sessionDigest("Bearer abc"), "ana"});
    answerBy([](const std::string&, http::Response& res) {
        res.status = 401;
        res.body = R"({"detail":"Sessão expirada ou inválida. Entre novamente."})";
    });
    syncQueue(store_, upstream());
    syncQueue(store_, upstream());
    // Two passes but one request: the 401 removed the session, so the second pass had nothing to
    // send the sale with.
    EXPECT_EQ(upstream_->received().size(), 1u);
    ASSERT_EQ(store_.queue.size(), 1u);
    EXPECT_EQ(store_.queue[0].Attempts, 1);
    // The last token seen was this same session, so it is forgotten too; otherwise sales without a
    // session would still go out with it.
    EXPECT_TRUE(store_.token.empty());
    EXPECT_TRUE(store_.sessions.empty());
    // The cached copy itself stays; it only loses the session that was allowed to read it.
    EXPECT_TRUE(store_.cache["GET /produtos?unidade_id=1"]->Sessions.empty());  // no offline reads either
}

TEST_F(SynchroniserTest, WarmerKeepsItsCopiesForItsSessionAndLearnsItsUser) {
    store_.acceptSession("Bearer warm");
    upstream_->setHandler([](const http::Request& req, http::Response& res) {
        // The list of units is empty as well, so warm() makes no reads for single units here.
        res.body = req.target == "/me" ? R"({"usuario":"ana","nome":"Ana"})" : "[]";
    });
    warm(store_, upstream(), "Bearer warm");
    // printf %s warm | sha256sum
    const std::string warmDigest = "0f0aa408c1832abefd06bced5378aa7945c11b3fe2f24f8a22cd6dbdbe4bccd8";
    // The expected digest is written out, not computed with sessionDigest(), so a change to the
    // digest itself would fail here. It covers the token without the word Bearer.
    EXPECT_EQ(store_.cache["GET /me"]->Sessions, std::vector<std::string>{warmDigest});
    // The name is learned from usuario in the answer to /me, not from the display name in nome.
    EXPECT_EQ(store_.sessions[warmDigest].user, "ana");
}

TEST_F(SynchroniserTest, WarmerWithoutATokenSendsNothing) {
    warm(store_, upstream(), "");
    EXPECT_TRUE(upstream_->received().empty());
}

}  // namespace
}  // namespace mervana::agent
