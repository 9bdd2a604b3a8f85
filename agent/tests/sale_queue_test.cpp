/*
 * Exercises the path of a sale made on the till: its JSON body is rewritten, the cached stock is
 * lowered and the sale is put in the queue on disk. The first tests call queueSaleBody alone; the
 * others share a fixture whose store holds one product list, readable by one cashier's session.
 * They seed that list, call adjustCachedStock or addSale, then compare the cached body, the queue
 * in memory and queue.json. addSale covers the whole path, so its tests also check that a sale
 * which is not queued leaves no trace in the stock.
 */
#include "agent/src/sale_queue.hpp"

#include "agent/platform/system.hpp"
#include "agent/src/store_files.hpp"
#include "common/testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>

namespace mervana::agent {
namespace {

TEST(QueueSaleBody, SortsMembersShortensNumbersAndAddsTheOperationIdAndTime) {
    // Keys are sorted at each level and numbers take their shortest form: 2.50 becomes 2.5 and 1e2
    // becomes 100. The 20-digit n goes through a double, so its last digits come back as zeros.
    // The id and time are added only where the key is absent; a key that holds null counts as
    // present and stays null.
    const struct { const char* in; const char* out; } cases[] = {
        {R"({"unidade_id":1,"itens":[{"quantidade":2.50,"produto_id":7}],"total":1e2})",
         R"({"client_operation_id":"ID","feita_em":"2026-12-16T00:31:05.000Z","itens":[{"produto_id":7,"quantidade":2.5}],"total":100,"unidade_id":1})"},
        {R"({"client_operation_id":"abc","b":{"z":1,"a":"<&>"}})",
         R"({"b":{"a":"\u003c\u0026\u003e","z":1},"client_operation_id":"abc","feita_em":"2026-12-16T00:31:05.000Z"})"},
        {R"({"client_operation_id":null,"feita_em":null})", R"({"client_operation_id":null,"feita_em":null})"},
        {R"({"client_operation_id":5,"n":12345678901234567890,"feita_em":"2026-12-15T23:59:59.999Z"})",
         R"({"client_operation_id":5,"feita_em":"2026-12-15T23:59:59.999Z","n":12345678901234567000})"},
        // The sale's own time is never changed, whatever it says.
        {R"({"feita_em":"ontem"})", R"({"client_operation_id":"ID","feita_em":"ontem"})"},
        {R"( {} )", R"({"client_operation_id":"ID","feita_em":"2026-12-16T00:31:05.000Z"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(queueSaleBody(c.in, "ID", "2026-12-16T00:31:05.000Z"), c.out) << c.in;
}

TEST(QueueSaleBody, RefusesAnythingButAnObject) {
    // Valid JSON of another kind, null included, is refused just like text that does not parse.
    for (const char* bad : {"", "null", "[]", "[{}]", "\"venda\"", "42", "{", "not json"})
        EXPECT_FALSE(queueSaleBody(bad, "ID", "2026-12-16T00:31:05.000Z")) << bad;
}

class SaleQueueTest : public ::testing::Test {
protected:
    // Also called in the middle of a test to put the stock back, so it must replace the list and
    // not add to it.
    void SetUp() override {
        store_.dir = dir_.path();
        // Each row is an edge case: a plain number, a null stock, a missing stock, a fractional
        // id, a quoted id, and a product that is sold with quantity 0.
        products(R"([{"id":7,"estoque_nuvem":10,"nome":"Café"},{"id":8,"estoque_nuvem":null},{"id":9},)"
                 R"({"id":7.9,"estoque_nuvem":1},{"id":"7","estoque_nuvem":5},{"id":10,"estoque_nuvem":4}])");
    }
    void products(const std::string& body) {
        // Written straight into the map, so the body stays byte for byte as given and the cache is
        // not marked as changed. UpdatedAt is 1 so that any real time is later. The digest in the
        // last field is what lets kCashier sell in unit 1.
        store_.cache[kKey] = std::make_shared<const Cached>(Cached{200, "application/json", {{"Content-Type", "application/json"}}, body, 1,
                                    {sessionDigest(kCashier)}});
    }
    // Parsed afresh on each call, because an adjustment swaps the body. The entry must exist:
    // operator[] would otherwise insert a null pointer.
    nlohmann::json stock() { return nlohmann::json::parse(store_.cache[kKey]->Body); }

    // The stock adjustment finds this entry from the sale's unidade_id, so the unit in the query
    // must match the one in the test sales.
    static constexpr const char* kKey = "GET /produtos?unidade_id=1";
    // The service answered this session unit 1's product list.
    static constexpr const char* kCashier = "Bearer caixa-da-loja-1";
    // printf %s caixa-da-loja-1 | sha256sum
    static constexpr const char* kCashierDigest = "2c18353851a47a524fc34474f6b829d9975c3c1c04b6f36729a38f6c42a98ea7";
    // Declared before store_, so it is destroyed after the store that writes into it.
    testing::TempDir dir_;
    Store store_;
};

TEST_F(SaleQueueTest, LowersTheCachedStockBySummedQuantities) {
    // Product 7 is listed twice, so its quantities must be added up before or while the stock is
    // lowered.
    adjustCachedStock(store_, R"({"unidade_id":1,"itens":[{"produto_id":7,"quantidade":1},)"
                              R"({"produto_id":8,"quantidade":2},{"produto_id":9,"quantidade":0.5},)"
                              R"({"produto_id":7,"quantidade":2},{"produto_id":10,"quantidade":0}]})");
    const auto list = stock();
    EXPECT_EQ(list[0]["estoque_nuvem"], 7);     // 10 - (1 + 2)
    EXPECT_EQ(list[1]["estoque_nuvem"], -2);    // null counts as 0
    EXPECT_EQ(list[2]["estoque_nuvem"], -0.5);  // missing counts as 0
    EXPECT_EQ(list[3]["estoque_nuvem"], -2);    // id 7.9 is product 7
    EXPECT_EQ(list[4]["estoque_nuvem"], 5);     // a quoted id is no product
    EXPECT_EQ(list[5]["estoque_nuvem"], 4);     // nothing sold
    EXPECT_EQ(store_.cache[kKey]->Body.find(' '), std::string::npos);
    // The seed had id first; the list is written again with sorted keys, and the accented name
    // stays plain UTF-8.
    EXPECT_TRUE(store_.cache[kKey]->Body.starts_with(R"([{"estoque_nuvem":7,"id":7,"nome":"Café"},)"));
    EXPECT_EQ(store_.cache[kKey]->Headers, (http::Headers{{"Content-Type", "application/json"}}));
    EXPECT_GT(store_.cache[kKey]->UpdatedAt, 1);
    // The seed bypassed the change mark, so cache.json appears here only because the adjustment
    // marked the cache as changed.
    store_.flushCache();
    std::string file;
    EXPECT_TRUE(platform::readFile(dir_.file("cache.json"), file));
}

TEST_F(SaleQueueTest, ChangesNothingForBodiesThatDoNotDecodeStrictly) {
    const std::string before = store_.cache[kKey]->Body;
    // Each body but the last has one flaw: a quoted or fractional number, a wrong shape, or a
    // missing or zero unit. A sale's product 7.5 is refused, although a cached id of 7.9 is cut to
    // 7. The last is well formed, but unit 2 has no cached list.
    for (const char* body : {
             R"({"unidade_id":"1","itens":[{"produto_id":7,"quantidade":1}]})",
             R"({"unidade_id":1.5,"itens":[{"produto_id":7,"quantidade":1}]})",
             R"({"unidade_id":1,"itens":[{"produto_id":"7","quantidade":1}]})",
             R"({"unidade_id":1,"itens":[{"produto_id":7.5,"quantidade":1}]})",
             R"({"unidade_id":1,"itens":[{"produto_id":7,"quantidade":"1"}]})",
             R"({"unidade_id":1,"itens":{"produto_id":7}})",
             R"({"itens":[{"produto_id":7,"quantidade":1}]})",
             R"({"unidade_id":0,"itens":[{"produto_id":7,"quantidade":1}]})",
             R"({"unidade_id":2,"itens":[{"produto_id":7,"quantidade":1}]})",
         }) {
        adjustCachedStock(store_, body);
        // Comparing the text also catches a rewrite that changes no stock, since that would sort
        // the keys.
        EXPECT_EQ(store_.cache[kKey]->Body, before) << body;
    }
    products(R"({"not":"a list"})");
    adjustCachedStock(store_, R"({"unidade_id":1,"itens":[{"produto_id":7,"quantidade":1}]})");
    EXPECT_EQ(store_.cache[kKey]->Body, R"({"not":"a list"})");
}

TEST_F(SaleQueueTest, QueuesTheRewrittenSaleOnDisk) {
    // The scheme is in lower case on purpose: it must give the same digest as kCashier, or the
    // sale would not be allowed.
    const auto sale = addSale(store_, "/vendas?origem=pdv", R"({"unidade_id":1,"itens":[{"produto_id":7,"quantidade":3}]})",
                              "bearer caixa-da-loja-1");
    ASSERT_EQ(sale.outcome, AddedSale::Outcome::Queued);
    EXPECT_TRUE(std::regex_match(sale.id, std::regex("[0-9a-f]{32}")));
    ASSERT_EQ(store_.queue.size(), 1u);
    const QueueItem& item = store_.queue.front();
    EXPECT_EQ(item.ID, sale.id);
    EXPECT_EQ(item.Path, "/vendas?origem=pdv");
    // The body had no time of its own: it gets the moment it was queued.
    std::smatch stamped;
    ASSERT_TRUE(std::regex_match(item.Body, stamped,
                                 std::regex(R"re(\{"client_operation_id":"([0-9a-f]{32})","feita_em":")re"
                                            R"re(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z",)re"
                                            R"re("itens":\[\{"produto_id":7,"quantidade":3\}\],"unidade_id":1\})re")))
        << item.Body;
    // A sale without an operation id gets the queue's own id, so both name the same sale.
    EXPECT_EQ(stamped[1], sale.id);
    EXPECT_EQ(item.Attempts, 0);
    // The item keeps the digest of the token, not the token.
    EXPECT_EQ(item.Session, kCashierDigest);
    EXPECT_EQ(item.User, "");  // no /me seen for this session
    EXPECT_EQ(stock()[0]["estoque_nuvem"], 7);
    std::string file;
    // Nothing is flushed here: addSale itself has written the queue by the time it returns.
    ASSERT_TRUE(platform::readFile(dir_.file("queue.json"), file));
    EXPECT_NE(file.find(sale.id), std::string::npos);
}

TEST_F(SaleQueueTest, KeepsTheSalesOwnOperationIdAndTime) {
    const auto sale = addSale(store_, "/vendas",
                              R"({"unidade_id":1,"client_operation_id":"pdv-1","feita_em":"2026-12-15T22:10:00.250Z"})",
                              kCashier);
    ASSERT_EQ(sale.outcome, AddedSale::Outcome::Queued);
    EXPECT_NE(sale.id, "pdv-1");  // the queue has an id of its own
    const auto body = nlohmann::json::parse(store_.queue.at(0).Body);
    EXPECT_EQ(body["client_operation_id"], "pdv-1");
    EXPECT_EQ(body["feita_em"], "2026-12-15T22:10:00.250Z");
}

// Makes every durable write fail at one step while it lives.
class FailingWrites {
public:
    explicit FailingWrites(platform::WriteStep step) { platform::failWritesAt(step); }
    // The failing step is state of the whole process, so it must be reset even when a test stops
    // early. It goes back to None, not to an earlier step, so these guards do not nest.
    ~FailingWrites() { platform::failWritesAt(platform::WriteStep::None); }
};

// A sale is "not saved" only while queue.json does not hold it. Once the new
// file is in place, a flush the disk did not confirm must not make the
// cashier sell it again: it is queued, and it will be sent.
TEST_F(SaleQueueTest, AnswersAsQueuedExactlyWhenQueueJsonHoldsTheSale) {
    // FlushDirectory comes after the rename, when queue.json already holds the sale, so it counts
    // as queued and the stock falls from 10 to 7. A failure at an earlier step leaves the stock at
    // 10.
    const struct { platform::WriteStep step; AddedSale::Outcome outcome; bool held; int stock; } cases[] = {
        {platform::WriteStep::CreateTemporary, AddedSale::Outcome::NotSaved, false, 10},
        {platform::WriteStep::FlushFile, AddedSale::Outcome::NotSaved, false, 10},
        {platform::WriteStep::Rename, AddedSale::Outcome::NotSaved, false, 10},
        {platform::WriteStep::FlushDirectory, AddedSale::Outcome::Queued, true, 7},
        {platform::WriteStep::None, AddedSale::Outcome::Queued, true, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("failing step " + std::to_string(static_cast<int>(c.step)));
        // The cases share one store, so a sale held by the case before must go from both memory
        // and disk.
        store_.queue.clear();
        ::unlink(dir_.file("queue.json").c_str());
        SetUp();  // stock back at 10
        AddedSale added;
        {
            // The guard covers addSale alone; the checks below run with writes working again.
            FailingWrites failing(c.step);
            added = addSale(store_, "/vendas", R"({"unidade_id":1,"itens":[{"produto_id":7,"quantidade":3}]})",
                            kCashier);
        }
        EXPECT_EQ(added.outcome, c.outcome);
        EXPECT_EQ(store_.queue.size(), c.held ? 1u : 0u);
        EXPECT_EQ(stock()[0]["estoque_nuvem"], c.stock);
        // What a restart would read back is what the cashier was told.
        std::string file;
        platform::readFile(dir_.file("queue.json"), file);
        // With no file to read, the text stays empty and stands for an empty queue.
        const auto onDisk = file.empty() ? std::deque<QueueItem>{} : decodeQueueFile(file).value();
        ASSERT_EQ(onDisk.size(), c.held ? 1u : 0u) << file;
        if (c.held) {
            EXPECT_EQ(onDisk[0].ID, added.id);
        }
    }
}

TEST_F(SaleQueueTest, RefusesNonObjectsAndSalesThatCannotBeWritten) {
    EXPECT_EQ(addSale(store_, "/vendas", "[1,2]", kCashier).outcome, AddedSale::Outcome::NotAnObject);
    // Deep nesting has an outcome of its own, even though this text is no object either.
    EXPECT_EQ(addSale(store_, "/vendas", std::string(100000, '['), kCashier).outcome, AddedSale::Outcome::TooDeep);
    // A directory where the temporary file must go makes every write fail.
    std::filesystem::create_directory(dir_.file("queue.json.tmp"));
    const std::string before = store_.cache[kKey]->Body;
    EXPECT_EQ(addSale(store_, "/vendas", R"({"unidade_id":1,"itens":[{"produto_id":7,"quantidade":3}]})", kCashier).outcome,
              AddedSale::Outcome::NotSaved);
    EXPECT_TRUE(store_.queue.empty());
    // The stock is lowered only for a sale that was saved.
    EXPECT_EQ(store_.cache[kKey]->Body, before);
}

TEST_F(SaleQueueTest, QueuesOnlyForASessionTheServiceLetSellInThatUnit) {
    // The right to sell in a unit comes from the sessions listed on that unit's cached product
    // list; unit 2 lists only the admin.
    store_.cache["GET /produtos?unidade_id=2"] = std::make_shared<const Cached>(Cached{200, "application/json", {}, "[]", 1, {sessionDigest("Bearer admin")}});
    // The quoted unit "1" is good enough to find the store here, while adjustCachedStock leaves
    // the stock alone for it.
    const struct { const char* authorization; const char* body; AddedSale::Outcome outcome; } cases[] = {
        {"", R"({"unidade_id":1})", AddedSale::Outcome::NotAllowed},                      // no session at all
        {"Basic YWRtaW46eA==", R"({"unidade_id":1})", AddedSale::Outcome::NotAllowed},    // not a session
        {"Bearer inventado", R"({"unidade_id":1})", AddedSale::Outcome::NotAllowed},      // never accepted
        {kCashier, R"({"unidade_id":2})", AddedSale::Outcome::NotAllowed},                // another store
        {kCashier, R"({"unidade_id":3})", AddedSale::Outcome::NotAllowed},                // a store never read
        {kCashier, R"({"itens":[]})", AddedSale::Outcome::NotAllowed},                    // no store named
        {kCashier, R"({"unidade_id":"1"})", AddedSale::Outcome::Queued},                  // quoted, still store 1
        {"Bearer admin", R"({"unidade_id":2})", AddedSale::Outcome::Queued},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addSale(store_, "/vendas", c.body, c.authorization).outcome, c.outcome)
            << c.authorization << " " << c.body;
    // The queue is not cleared between cases, so it ends with the two that were queued.
    EXPECT_EQ(store_.queue.size(), 2u);
}

TEST_F(SaleQueueTest, RemembersTheUserOfTheSessionFromThisRunOrFromItsCopyOfMe) {
    store_.cache["GET /me"] = std::make_shared<const Cached>(Cached{200, "application/json", {}, R"({"usuario":"caixa1"})", 1, {sessionDigest(kCashier)}});
    ASSERT_EQ(addSale(store_, "/vendas", R"({"unidade_id":1})", kCashier).outcome, AddedSale::Outcome::Queued);
    EXPECT_EQ(store_.queue.back().User, "caixa1");

    // The copy of /me still says caixa1; the user set during this run takes precedence over it.
    store_.acceptSession(kCashier);
    store_.setSessionUser(kCashier, "maria");
    ASSERT_EQ(addSale(store_, "/vendas", R"({"unidade_id":1})", kCashier).outcome, AddedSale::Outcome::Queued);
    EXPECT_EQ(store_.queue.back().User, "maria");
}

}  // namespace
}  // namespace mervana::agent
