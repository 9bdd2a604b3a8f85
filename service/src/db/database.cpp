#include "service/src/db/database.hpp"

#include "service/src/core/test_hook.hpp"
#include "service/src/db/migrations.hpp"
#include "service/src/db/search_fold.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/db/write_wait.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace mervana::service {
namespace {

std::string startAfresh(const std::string& path) {
    return "Para começar com um banco novo, mova " + path + " (e " + path + "-wal e " + path +
           "-shm, se existirem) para outra pasta e inicie o serviço de novo; para recuperar os dados, "
           "restaure uma cópia de segurança no lugar dele.";
}

// The first two problems quick_check reports, enough to tell what it found
// ("*** in database main ***" heads the list and tells nothing).
std::string firstProblems(const std::string& report) {
    std::string text;
    int kept = 0;
    std::size_t at = 0;
    while (at <= report.size() && kept < 2) {
        const auto end = std::min(report.find('\n', at), report.size());
        const std::string line = report.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line.rfind("***", 0) == 0) continue;
        text += (kept++ ? "; " : "") + line;
    }
    return text.size() > 300 ? text.substr(0, 300) + "..." : text;
}

}  // namespace

void checkDatabaseFile(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return;  // a new database
    if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, ec) == 0 && !ec)
        throw std::runtime_error("o banco de dados " + path +
                                 " existe mas está vazio (0 bytes); pode ter sido truncado por uma falha. O serviço "
                                 "não começa do zero sozinho, para não trocar os dados da empresa por um banco "
                                 "novo sem aviso. " + startAfresh(path));
    std::string problem;
    try {
        // The check writes nothing: this connection neither creates the file
        // nor switches it to WAL, and does not checkpoint when it closes.
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        db.setBusyTimeout(10000);
        // quick_check reads every page and checks the b-trees' structure,
        // without the index-to-table cross-check of integrity_check (about
        // ten times slower): enough to see damaged pages.
        SQLite::Statement check(db, "PRAGMA quick_check(20)");
        std::string report;
        while (check.executeStep()) report += (report.empty() ? "" : "\n") + check.getColumn(0).getString();
        if (report == "ok") return;
        problem = firstProblems(report);
    } catch (const SQLite::Exception& e) {
        const int code = e.getErrorCode() & 0xff;
        if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB)
            throw std::runtime_error("não foi possível abrir o banco de dados " + path + ": " + e.what());
        problem = e.what();
    }
    throw std::runtime_error("o banco de dados " + path + " está danificado (SQLite: " + problem +
                             "). O serviço não foi iniciado, para não gravar sobre dados corrompidos. " +
                             startAfresh(path));
}

Database::Database(const std::string& path) : path_(path) {
    checkDatabaseFile(path);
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
    addSearchFold(db->getHandle());
    sqlite3_commit_hook(
        db->getHandle(),
        [](void* self) {
            ++static_cast<Database*>(self)->generation_;
            return 0;  // let the commit go on
        },
        this);
    return db;
}

namespace {
// Write transactions whose commit has finished, in any database of the
// process (a commit elsewhere only costs a memo its reuse).
std::atomic<std::uint64_t> finishedCommits{0};
}  // namespace

std::uint64_t Database::generation() const { return generation_.load() + finishedCommits.load(); }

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
        // A migration that rebuilds a table drops the old one: with foreign
        // keys on, that would delete (or cascade to) the rows that point at
        // it. They are switched off for the change and checked before commit.
        db.exec("PRAGMA foreign_keys=OFF");
        {
            WriteTransaction tx(db);
            db.exec(std::string(migration.sql));
            SQLite::Statement broken(db, "PRAGMA foreign_key_check");
            if (broken.executeStep())
                throw std::runtime_error("a migração " + migration.name + " deixaria a tabela " +
                                         broken.getColumn(0).getString() + " apontando para registros que não existem");
            broken.reset();
            SQLite::Statement mark(db, "INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)");
            mark.bind(1, migration.version);
            mark.bind(2, storedNow());
            mark.exec();
            tx.commit();
        }
        db.exec("PRAGMA foreign_keys=ON");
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

namespace {
TestHook writeWaitingHook;
}  // namespace

void onWriteWait(std::function<void()> hook) { writeWaitingHook.set(std::move(hook)); }

WriteTransaction::WriteTransaction(SQLite::Database& db) : db_(db), turn_(writers(), std::defer_lock) {
    if (!turn_.try_lock()) {
        writeWaitingHook.fire();
        turn_.lock();
    }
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
    ++finishedCommits;
    done_ = true;
    turn_.unlock();
}


}  // namespace mervana::service
