// What the database keeps between commits (memo): reused until a commit, and
// never kept from a read made while a commit was still under way.

#include "common/testing/temp_dir.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

namespace mervana::service::testing {
namespace {

class MemoTest : public ::testing::Test {
protected:
    MemoTest() : db_(dir_.path() + "/m.db") {
        auto c = db_.connect();
        c->exec("CREATE TABLE contagem (n INTEGER)");
        c->exec("INSERT INTO contagem VALUES (1)");
    }
    // The memo of the number stored, read through a connection of its own;
    // counts how often it was computed.
    std::string stored() {
        return db_.memo("contagem", [&] {
            ++computed_;
            auto c = db_.connect();
            return std::to_string(Sql(*c).one("SELECT n FROM contagem")->integer("n"));
        });
    }
    void set(SQLite::Database& c, int n) {
        WriteTransaction tx(c);
        Sql(c).run("UPDATE contagem SET n = ?", n);
        tx.commit();
    }
    mervana::testing::TempDir dir_;
    Database db_;
    int computed_ = 0;
};

TEST_F(MemoTest, KeptUntilACommitThenComputedAgain) {
    EXPECT_EQ(stored(), "1");
    EXPECT_EQ(stored(), "1");
    EXPECT_EQ(computed_, 1);
    auto c = db_.connect();
    set(*c, 2);
    EXPECT_EQ(stored(), "2");
    EXPECT_EQ(stored(), "2");
    EXPECT_EQ(computed_, 2);
}

// A read made after a commit has begun but before it is done still sees the
// data before it; what it computed must not be kept as the data after it.
TEST_F(MemoTest, AReadDuringACommitIsNotKeptAsTheDataAfterIt) {
    auto writer = db_.connect();
    // Standing in for the database's own hook (which counts the commit as it
    // starts): a reader arrives in the middle of the commit.
    std::function<void()> duringCommit = [&] { EXPECT_EQ(stored(), "1") << "the commit is not visible yet"; };
    sqlite3_commit_hook(
        writer->getHandle(),
        [](void* work) {
            (*static_cast<std::function<void()>*>(work))();
            return 0;
        },
        &duringCommit);
    set(*writer, 2);
    sqlite3_commit_hook(writer->getHandle(), nullptr, nullptr);
    EXPECT_EQ(computed_, 1);
    EXPECT_EQ(stored(), "2");
}

}  // namespace
}  // namespace mervana::service::testing
