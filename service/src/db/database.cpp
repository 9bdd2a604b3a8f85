#include "service/src/db/database.hpp"

#include "service/src/db/migrations.hpp"

#include <sqlite3.h>

namespace mervana::service {

Database::Database(const std::string& path) : path_(path) {
    auto db = open();
    migrate(*db);
    giveBack(std::move(db));
}

Database::~Database() = default;

std::unique_ptr<SQLite::Database> Database::open() {
    // A connection serves one request at a time (the pool hands it out), so
    // SQLite's own per-connection mutex would only cost.
    auto db = std::make_unique<SQLite::Database>(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE |
                                                            SQLite::OPEN_NOMUTEX);
    db->setBusyTimeout(10000);
    db->exec("PRAGMA cache_size=-16000");  // 16 MB: a whole product list sorts in memory
    db->exec("PRAGMA temp_store=MEMORY");
    // The log is checkpointed as it goes; this keeps the file from staying
    // at its largest after a burst.
    db->exec("PRAGMA journal_size_limit=67108864");
    db->exec("PRAGMA journal_mode=WAL");
    // With WAL, NORMAL keeps the database consistent after a power cut and
    // loses at most the last moments of commits; sales replayed by the
    // client carry their operation id, so a lost commit is sent again.
    db->exec("PRAGMA synchronous=NORMAL");
    db->exec("PRAGMA foreign_keys=ON");
    sqlite3_commit_hook(
        db->getHandle(),
        [](void* self) {
            ++static_cast<Database*>(self)->generation_;
            return 0;  // let the commit go on
        },
        this);
    return db;
}

std::string Database::memo(const std::string& key, const std::function<std::string()>& produce) {
    const auto current = generation();
    {
        std::lock_guard lock(memoMu_);
        const auto it = memos_.find(key);
        if (it != memos_.end() && it->second.generation == current) return it->second.value;
    }
    // Stamped with the generation read before computing: a commit that lands
    // meanwhile makes the next call compute again.
    std::string value = produce();
    std::lock_guard lock(memoMu_);
    memos_[key] = Memo{current, value};
    return value;
}

void Database::migrate(SQLite::Database& db) {
    db.exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
    int current = db.execAndGet("SELECT COALESCE(MAX(version), 0) FROM schema_migrations").getInt();
    for (const auto& migration : migrations()) {
        if (migration.version <= current) continue;
        WriteTransaction tx(db);
        db.exec(migration.sql);
        SQLite::Statement mark(db, "INSERT INTO schema_migrations (version, applied_at) VALUES (?, datetime('now'))");
        mark.bind(1, migration.version);
        mark.exec();
        tx.commit();
        current = migration.version;
    }
}

int Database::schemaVersion() {
    auto db = connect();
    return db->execAndGet("SELECT COALESCE(MAX(version), 0) FROM schema_migrations").getInt();
}

Database::Connection Database::connect() {
    {
        std::lock_guard lock(mu_);
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return Connection(*this, std::move(db));
        }
    }
    return Connection(*this, open());
}

void Database::giveBack(std::unique_ptr<SQLite::Database> db) {
    std::lock_guard lock(mu_);
    if (idle_.size() < 16) idle_.push_back(std::move(db));
}

Database::Connection::Connection(Database& owner, std::unique_ptr<SQLite::Database> db)
    : owner_(&owner), db_(std::move(db)) {}

Database::Connection::~Connection() {
    if (db_) owner_->giveBack(std::move(db_));
}

namespace {
// SQLite lets one writer in at a time and makes the others sleep and retry;
// queueing them here instead hands the lock over as soon as it is free.
std::mutex& writers() {
    static std::mutex mu;
    return mu;
}
}  // namespace

WriteTransaction::WriteTransaction(SQLite::Database& db) : db_(db), turn_(writers()) {
    db_.exec("BEGIN IMMEDIATE");
}

WriteTransaction::~WriteTransaction() {
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void WriteTransaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
    turn_.unlock();
}

std::string utcNow(SQLite::Database& db) {
    return db.execAndGet("SELECT strftime('%Y-%m-%dT%H:%M:%S', 'now')").getString();
}

}  // namespace mervana::service
