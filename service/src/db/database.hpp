#pragma once
// The service's SQLite database: a small pool of connections (WAL, foreign
// keys on, a busy time-out), numbered migrations applied at start, and write
// transactions that take the write lock up front.

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mervana::service {

// Refuses a database file that exists but cannot be trusted, before SQLite
// writes to it: one of zero bytes (SQLite would take it for a new database and
// the service would start over with a new administrator), one that is not a
// database, and one whose pages are damaged (PRAGMA quick_check). Throws
// std::runtime_error with a message for whoever starts the service, saying
// what to do. A missing file passes: it becomes a new database.
void checkDatabaseFile(const std::string& path);

class Database {
public:
    // Checks the file (checkDatabaseFile), opens it (creating it when missing)
    // and migrates it.
    explicit Database(const std::string& path);
    ~Database();

    class Connection {
    public:
        Connection(Database& owner, std::unique_ptr<SQLite::Database> db);
        ~Connection();
        Connection(Connection&&) = default;
        SQLite::Database& operator*() { return *db_; }
        SQLite::Database* operator->() { return db_.get(); }

    private:
        Database* owner_;
        std::unique_ptr<SQLite::Database> db_;
    };

    // A connection for the calling request; it returns to the pool when the
    // handle goes.
    Connection connect();

    int schemaVersion();

    // Counts commits made through any of this database's connections: once
    // as a commit starts and once more as a write transaction's commit has
    // finished, so a value read while a commit was under way (still seeing
    // the data before it) is never taken for one read after it.
    std::uint64_t generation() const;

    // An answer derived from the data, computed once and kept until the next
    // commit changes the data it may depend on.
    std::string memo(const std::string& key, const std::function<std::string()>& produce);

private:
    std::unique_ptr<SQLite::Database> open();
    void migrate(SQLite::Database& db);
    void giveBack(std::unique_ptr<SQLite::Database> db);

    std::string path_;
    std::mutex mu_;
    std::vector<std::unique_ptr<SQLite::Database>> idle_;
    std::atomic<std::uint64_t> generation_{0};
    struct Memo {
        std::uint64_t generation;
        std::string value;
    };
    std::mutex memoMu_;
    std::map<std::string, Memo> memos_;
};

// BEGIN IMMEDIATE: the write lock is taken at once, so two writers never
// both read and then fail to upgrade.
class WriteTransaction {
public:
    explicit WriteTransaction(SQLite::Database& db);
    ~WriteTransaction();
    void commit();

private:
    SQLite::Database& db_;
    std::unique_lock<std::mutex> turn_;
    bool done_ = false;
};

}  // namespace mervana::service
