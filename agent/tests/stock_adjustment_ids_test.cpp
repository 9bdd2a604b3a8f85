// The stock adjustment matches a cached product by its id cut to an integer
// towards zero. An id that no 64-bit integer holds (1e300, -1e300,
// 18446744073709551615) is no product a sale can name: converting it to an
// integer is undefined behaviour, which on x86 gives the smallest integer,
// the very id a sale of product -9223372036854775808 names. The sanitizer
// build stops at the conversion itself. Found by fuzz/sale_queue.cpp.

#include "agent/src/sale_queue.hpp"
#include "common/testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mervana::agent {
namespace {

TEST(StockAdjustmentIdsTest, AProductIdBeyondAnyIntegerIsNoProductOfTheSale) {
    testing::TempDir dir;
    Store store;
    store.dir = dir.path();
    const std::string key = "GET /produtos?unidade_id=1";
    store.putCache(key, 200, {{"Content-Type", "application/json"}},
                   R"([{"id":1e300,"estoque_nuvem":5},{"id":-1e300,"estoque_nuvem":5},)"
                   R"({"id":18446744073709551615,"estoque_nuvem":5},{"id":7,"estoque_nuvem":10}])");
    adjustCachedStock(store, R"({"unidade_id":1,"itens":[{"produto_id":-9223372036854775808,"quantidade":1},)"
                             R"({"produto_id":7,"quantidade":2}]})");
    const auto cached = store.getCache(key);
    ASSERT_TRUE(cached);
    // Only product 7 sold anything it has: 10 - 2.
    EXPECT_EQ(cached->Body, R"([{"estoque_nuvem":5,"id":1e+300},{"estoque_nuvem":5,"id":-1e+300},)"
                            R"({"estoque_nuvem":5,"id":18446744073709552000},{"estoque_nuvem":8,"id":7}])");
}

}  // namespace
}  // namespace mervana::agent
