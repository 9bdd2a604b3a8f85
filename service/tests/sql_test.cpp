// The statement helper: values bound in order (optional ones as NULL), rows
// read by column name, and no statement left open after a call.

#include "service/src/db/sql.hpp"
#include "common/testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace mervana::service::testing {
namespace {

class SqlTest : public ::testing::Test {
protected:
    SqlTest() : db_(dir_.path() + "/t.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE), sql_(db_) {
        db_.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, nome TEXT, valor INTEGER, peso REAL, ativo INTEGER)");
    }
    mervana::testing::TempDir dir_;
    SQLite::Database db_;
    Sql sql_;
};

TEST_F(SqlTest, BindsEachKindOfValueInOrder) {
    const std::optional<std::int64_t> none;
    const auto first = sql_.insert("INSERT INTO t (nome, valor, peso, ativo) VALUES (?, ?, ?, ?)", "café", 1890, 0.5, true);
    const auto second = sql_.insert("INSERT INTO t (nome, valor, peso, ativo) VALUES (?, ?, ?, ?)", std::string("chá"),
                                    none, std::optional<double>(2.25), false);
    EXPECT_EQ(second, first + 1);

    const auto row = sql_.one("SELECT nome, valor, peso, ativo FROM t WHERE id = ?", first);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("nome"), "café");
    EXPECT_EQ(row->integer("valor"), 1890);
    EXPECT_EQ(row->real("peso"), 0.5);
    EXPECT_TRUE(row->flag("ativo"));
    const auto other = sql_.one("SELECT valor, ativo FROM t WHERE id = ?", second);
    EXPECT_TRUE(other->isNull("valor"));
    EXPECT_EQ(other->optionalInteger("valor"), std::nullopt);
    EXPECT_FALSE(other->flag("ativo"));
    EXPECT_FALSE(sql_.one("SELECT 1 FROM t WHERE id = ?", 999));
    EXPECT_TRUE(sql_.exists("SELECT 1 FROM t WHERE nome = ?", "chá"));
    EXPECT_EQ(sql_.run("UPDATE t SET valor = ? WHERE valor IS NULL", 10), 1);
    EXPECT_EQ(sql_.all("SELECT id FROM t ORDER BY id").size(), 2u);
}

TEST_F(SqlTest, AWrongNumberOfValuesOrAColumnNotSelectedIsAProgrammingError) {
    EXPECT_THROW(sql_.one("SELECT 1 FROM t WHERE id = ? AND nome = ?", 1), std::logic_error);
    EXPECT_THROW(sql_.run("DELETE FROM t", 1), std::logic_error);
    sql_.run("INSERT INTO t (nome) VALUES ('x')");
    EXPECT_THROW(sql_.one("SELECT nome FROM t")->integer("valor"), std::logic_error);
}

TEST_F(SqlTest, RecordsTurnCentsAndThousandthsIntoDecimals) {
    sql_.run("INSERT INTO t (nome, valor, peso, ativo) VALUES ('queijo', 4990, 335, 1)");
    const auto records = sql_.records(JsonShape().money({"valor"}).quantities({"peso"}), "SELECT nome, valor, peso, ativo FROM t");
    EXPECT_EQ(records.dump(), R"([{"ativo":true,"nome":"queijo","peso":0.335,"valor":49.9}])");
}

// A statement left on a row keeps its read open past COMMIT, and SQLite
// then cannot checkpoint its log. Every call finishes its statement, even
// one whose visitor throws.
TEST_F(SqlTest, NoReadStaysOpenAfterACall) {
    for (int i = 0; i < 3; ++i) sql_.run("INSERT INTO t (nome) VALUES (?)", "n" + std::to_string(i));
    sql_.one("SELECT id FROM t ORDER BY id");
    EXPECT_THROW(sql_.each("SELECT id FROM t", [](const Row&) { throw std::runtime_error("stop"); }), std::runtime_error);
    EXPECT_EQ(sqlite3_next_stmt(db_.getHandle(), nullptr), nullptr);
}

TEST(StoredTimeTest, ReadsOnlyItsOwnForm) {
    const auto at = parseStoredTime("2026-12-16T13:45:09");
    ASSERT_TRUE(at);
    EXPECT_EQ(storedTime(*at), "2026-12-16T13:45:09");
    for (const char* wrong : {"2026-12-16 13:45:09", "2026-02-30T00:00:00", "2026-12-16T24:00:00", "2026-12-16"})
        EXPECT_FALSE(parseStoredTime(wrong)) << wrong;
}

// The clock holds moments up to April 2262; a year past the service's
// calendar was once turned into a moment centuries earlier.
TEST(StoredTimeTest, YearsPastTheCalendarAreNoTime) {
    const auto last = parseStoredTime("2199-12-31T23:59:59");
    ASSERT_TRUE(last);
    EXPECT_EQ(storedTime(*last), "2199-12-31T23:59:59");
    for (const char* beyond : {"2200-01-01T00:00:00", "2262-04-12T00:00:00", "7220-02-15T00:00:00", "9999-12-31T23:59:59"})
        EXPECT_FALSE(parseStoredTime(beyond)) << beyond;
}

}  // namespace
}  // namespace mervana::service::testing
