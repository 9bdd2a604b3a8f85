#include "agent/src/cached_stock.hpp"

#include "agent/src/sale_queue.hpp"
#include "common/testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace mervana::agent {
namespace {

constexpr const char* kKey = "GET /produtos?unidade_id=1";

class CachedStockTest : public ::testing::Test {
protected:
    void SetUp() override { store_.dir = dir_.path(); }
    void products(const std::string& body) {
        store_.putCache(kKey, 200, {{"Content-Type", "application/json"}}, body);
    }
    std::string list() { return store_.getCache(kKey)->Body; }
    testing::TempDir dir_;
    Store store_;
};

// The first sale writes the list in its canonical form; later ones rewrite
// only stock figures in it, and must give the very text a full decode and
// encode gives. Values worked out by hand.
TEST_F(CachedStockTest, SalesInARowGiveTheCanonicalListEachTime) {
    products(R"([ {"nome":"Café","id":7,"estoque_nuvem":10}, {"id":8,"estoque_nuvem":2.5}, null,)"
             R"( {"id":9,"estoque_nuvem":"x"}, {"id":7,"estoque_nuvem":1}, {"id":11,"nome":"sem estoque"},)"
             R"( {"nome":"sem id","estoque_nuvem":4} ])");
    const struct { const char* sale; const char* list; } steps[] = {
        {R"({"unidade_id":1,"itens":[{"produto_id":7,"quantidade":1}]})",
         R"([{"estoque_nuvem":9,"id":7,"nome":"Café"},{"estoque_nuvem":2.5,"id":8},null,)"
         R"({"estoque_nuvem":"x","id":9},{"estoque_nuvem":0,"id":7},{"id":11,"nome":"sem estoque"},{"estoque_nuvem":4,"nome":"sem id"}])"},
        {R"({"unidade_id":1,"itens":[{"produto_id":7,"quantidade":0.5},{"produto_id":8,"quantidade":3},)"
         R"({"produto_id":9,"quantidade":1}]})",
         R"([{"estoque_nuvem":8.5,"id":7,"nome":"Café"},{"estoque_nuvem":-0.5,"id":8},null,)"
         R"({"estoque_nuvem":-1,"id":9},{"estoque_nuvem":-0.5,"id":7},{"id":11,"nome":"sem estoque"},{"estoque_nuvem":4,"nome":"sem id"}])"},
        // A return puts stock back; figures grow and shrink in length.
        {R"({"unidade_id":1,"itens":[{"produto_id":7,"quantidade":-10.5},{"produto_id":8,"quantidade":1000000}]})",
         R"([{"estoque_nuvem":19,"id":7,"nome":"Café"},{"estoque_nuvem":-1000000.5,"id":8},null,)"
         R"({"estoque_nuvem":-1,"id":9},{"estoque_nuvem":10,"id":7},{"id":11,"nome":"sem estoque"},{"estoque_nuvem":4,"nome":"sem id"}])"},
        // A product without the member gets it, in its place by name.
        {R"({"unidade_id":1,"itens":[{"produto_id":11,"quantidade":2}]})",
         R"([{"estoque_nuvem":19,"id":7,"nome":"Café"},{"estoque_nuvem":-1000000.5,"id":8},null,)"
         R"({"estoque_nuvem":-1,"id":9},{"estoque_nuvem":10,"id":7},{"estoque_nuvem":-2,"id":11,"nome":"sem estoque"},{"estoque_nuvem":4,"nome":"sem id"}])"},
        {R"({"unidade_id":1,"itens":[{"produto_id":9,"quantidade":1},{"produto_id":11,"quantidade":0.25}]})",
         R"([{"estoque_nuvem":19,"id":7,"nome":"Café"},{"estoque_nuvem":-1000000.5,"id":8},null,)"
         R"({"estoque_nuvem":-2,"id":9},{"estoque_nuvem":10,"id":7},{"estoque_nuvem":-2.25,"id":11,"nome":"sem estoque"},{"estoque_nuvem":4,"nome":"sem id"}])"},
        // Nothing of this list sold (an item without a product names none,
        // not the products without an id): the entry stays as it is.
        {R"({"unidade_id":1,"itens":[{"produto_id":12,"quantidade":5},{"produto_id":7,"quantidade":0},)"
         R"({"quantidade":3},{"produto_id":null,"quantidade":1}]})",
         R"([{"estoque_nuvem":19,"id":7,"nome":"Café"},{"estoque_nuvem":-1000000.5,"id":8},null,)"
         R"({"estoque_nuvem":-2,"id":9},{"estoque_nuvem":10,"id":7},{"estoque_nuvem":-2.25,"id":11,"nome":"sem estoque"},{"estoque_nuvem":4,"nome":"sem id"}])"},
    };
    for (const auto& step : steps) {
        adjustCachedStock(store_, step.sale);
        EXPECT_EQ(list(), step.list) << step.sale;
    }
}

// Both ways of lowering the stock agree on canonical lists, figures of every
// length and kind among them.
TEST(LowerStock, TheIndexedRewriteEqualsDecodingAndEncoding) {
    const struct { const char* list; SoldQuantities sold; } cases[] = {
        {R"([{"estoque_nuvem":1e-7,"id":1},{"estoque_nuvem":123456789012,"id":2},{"estoque_nuvem":null,"id":3}])",
         {{1, 1}, {2, 0.1}, {3, -3}}},
        {R"([{"estoque_nuvem":{"a":[1,"]"]},"id":1,"x":"\"},{"},{"estoque_nuvem":true,"id":1.9}])", {{1, 2}}},
        {R"([{"estoque_nuvem":5,"id":-4.5},{"estoque_nuvem":5,"id":1e+300},{"estoque_nuvem":5,"id":0}])",
         {{-4, 1}, {0, 2}}},
        {R"([{"estoque_nuvem":1e+308,"id":1}])", {{1, -1e308}}},  // beyond any number: null
        // A product without the member after one whose figure grew.
        {R"([{"estoque_nuvem":5,"id":1},{"id":2},{"estoque_nuvem":0,"id":3}])", {{1, 10}, {3, 1}}},
        {"[]", {{1, 1}}},
    };
    for (const auto& c : cases) {
        const auto index = indexStock(c.list);
        ASSERT_TRUE(index) << c.list;
        const auto indexed = lowerIndexedStock(c.list, *index, c.sold);
        const auto decoded = decodeAndLowerStock(c.list, c.sold);
        ASSERT_TRUE(indexed && decoded) << c.list;
        EXPECT_EQ(indexed->changed, decoded->changed) << c.list;
        EXPECT_EQ(indexed->body, decoded->body) << c.list;
        if (!indexed->changed) continue;
        // And the new text's index is the one indexing it afresh gives.
        const auto fresh = indexStock(indexed->body);
        ASSERT_TRUE(fresh && indexed->index);
        ASSERT_EQ(fresh->products.size(), indexed->index->products.size());
        for (std::size_t i = 0; i < fresh->products.size(); ++i) {
            const auto& a = fresh->products[i];
            const auto& b = indexed->index->products[i];
            EXPECT_EQ(std::tie(a.id, a.hasStock, a.begin, a.end, a.stock),
                      std::tie(b.id, b.hasStock, b.begin, b.end, b.stock)) << c.list << " #" << i;
        }
    }
}

TEST(LowerStock, IndexesOnlyCompactArraysOfObjects) {
    for (const char* good : {"[]", "[null]", "[{}]", R"([{"a":[{"id":1}]},null,{"id":2}])"})
        EXPECT_TRUE(indexStock(good)) << good;
    for (const char* bad : {"", "[", "[1]", "{}", "[{}", "[{} ]", R"([{"a":1}]x)", R"([{"a":"1}])", R"([{"a"}])",
                            R"([{"a":1,}])", "[nul]", R"([{"a":"\"})"})
        EXPECT_FALSE(indexStock(bad)) << bad;
}

TEST(LowerStock, ReadsProductIdsAsNumbersCutTowardsZero) {
    const struct { double id; std::int64_t product; } cases[] = {
        {7.9, 7}, {-7.9, -7}, {0.5, 0}, {9.2e18, 9200000000000000000}, {-9223372036854775808.0, INT64_MIN},
        {9223372036854775808.0, 0}, {1e300, 0}, {-1e19, 0}, {INFINITY, 0}, {NAN, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(productIdOf(c.id), c.product) << c.id;
}

// Cashiers selling at once each take their stock: none is lost to another
// sale that rewrote the list meanwhile.
TEST_F(CachedStockTest, ConcurrentSalesAllTakeTheirStock) {
    std::string body = "[";
    for (int id = 1; id <= 500; ++id) body += std::string(id > 1 ? "," : "") + R"({"estoque_nuvem":1000,"id":)" + std::to_string(id) + "}";
    products(body + "]");
    std::vector<std::thread> cashiers;
    for (int c = 0; c < 4; ++c)
        cashiers.emplace_back([&, c] {
            for (int n = 0; n < 25; ++n)
                adjustCachedStock(store_, R"({"unidade_id":1,"itens":[{"produto_id":7,"quantidade":1},{"produto_id":)" +
                                              std::to_string(100 + c) + R"(,"quantidade":2}]})");
        });
    for (auto& cashier : cashiers) cashier.join();
    const std::string now = list();
    EXPECT_NE(now.find(R"({"estoque_nuvem":900,"id":7})"), std::string::npos);  // 1000 - 4 x 25
    for (int c = 0; c < 4; ++c)
        EXPECT_NE(now.find(R"({"estoque_nuvem":950,"id":)" + std::to_string(100 + c) + "}"), std::string::npos);
}

}  // namespace
}  // namespace mervana::agent
