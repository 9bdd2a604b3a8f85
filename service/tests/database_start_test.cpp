// Starting on a database file that cannot be trusted: one emptied to zero
// bytes (SQLite would take it for a new database and the service would start
// over with a new administrator) or one with damaged pages. The check refuses
// both before anything is written, and the service does not start.

#include "service/src/db/database.hpp"
#include "common/testing/build_paths.hpp"
#include "common/testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace mervana::service::testing {
namespace {

using mervana::testing::TempDir;
namespace fs = std::filesystem;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A valid database of a few hundred pages, checkpointed into its one file;
// answers the page number of the products table's root.
std::uintmax_t writeValidDatabase(const std::string& path) {
    Database database(path);
    auto db = database.connect();
    db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
             "INSERT INTO produtos (codigo, nome, preco) SELECT printf('P%05d', i), 'Produto de teste ' || i, i FROM n");
    const auto root = db->execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'produtos'").getInt64();
    db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return static_cast<std::uintmax_t>(root);
}

// Overwrites `length` bytes at `offset` with a pattern.
void damage(const std::string& path, std::uintmax_t offset, std::size_t length, char fill) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    const std::string bytes(length, fill);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The refusal's text, or empty when the file was accepted.
std::string refusal(const std::string& path) {
    try {
        checkDatabaseFile(path);
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(DatabaseStartTest, AZeroByteFileIsRefusedAndLeftAsItWas) {
    TempDir dir;
    const auto path = dir.file("mervana.db");
    std::ofstream(path).close();

    const auto text = refusal(path);
    EXPECT_NE(text.find("vazio (0 bytes)"), std::string::npos) << text;
    EXPECT_NE(text.find("mova " + path), std::string::npos) << "says how to start afresh: " << text;
    EXPECT_THROW(Database{path}, std::runtime_error);
    EXPECT_EQ(fs::file_size(path), 0u) << "nothing written";
    EXPECT_FALSE(fs::exists(path + "-wal"));
}

TEST(DatabaseStartTest, ADamagedFileIsRefusedBeforeAnythingIsWritten) {
    const struct {
        const char* name;
        std::function<void(const std::string&, std::uintmax_t productsRoot)> harm;
    } cases[] = {
        {"a page in the middle overwritten",
         [](const std::string& path, std::uintmax_t) {
             const auto pages = fs::file_size(path) / 4096;
             damage(path, pages / 2 * 4096, 4096, 'Z');
         }},
        // A page that is surely read: zeroing part of an empty index's only
        // page, or of a page's unused middle, harms nothing.
        {"part of the products table's root page zeroed",
         [](const std::string& path, std::uintmax_t productsRoot) {
             damage(path, (productsRoot - 1) * 4096 + 100, 2000, '\0');
         }},
        {"the header overwritten (not a database)", [](const std::string& path, std::uintmax_t) { damage(path, 0, 32, 'x'); }},
        {"cut off halfway",
         [](const std::string& path, std::uintmax_t) { fs::resize_file(path, fs::file_size(path) / 2); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir.file("mervana.db");
        const auto productsRoot = writeValidDatabase(path);
        ASSERT_GT(fs::file_size(path), 50u * 4096) << "the fixture has pages to damage";
        ASSERT_EQ(refusal(path), "") << "the fixture is valid";
        c.harm(path, productsRoot);
        const auto damaged = contents(path);

        const auto text = refusal(path);
        EXPECT_NE(text.find("está danificado"), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find("mova " + path), std::string::npos) << c.name << ": " << text;
        EXPECT_THROW(Database{path}, std::runtime_error) << c.name;
        EXPECT_EQ(contents(path), damaged) << c.name << ": nothing written";
    }
}

TEST(DatabaseStartTest, AMissingFileIsANewDatabaseAndAValidOneOpens) {
    TempDir dir;
    const auto path = dir.file("mervana.db");
    EXPECT_EQ(refusal(path), "");
    writeValidDatabase(path);
    EXPECT_EQ(refusal(path), "");
    Database database(path);
    EXPECT_EQ(database.connect()->execAndGet("SELECT COUNT(*) FROM produtos").getInt(), 3000);
}

// The executable itself: a clear message on standard error, a non-zero exit,
// and no new administrator in a fresh database.
TEST(DatabaseStartTest, TheServiceDoesNotStartOnAnEmptyOrDamagedFile) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* says;
    } cases[] = {
        {"zero bytes", [](const std::string& path) { std::ofstream(path).close(); }, "vazio (0 bytes)"},
        {"damaged",
         [](const std::string& path) {
             writeValidDatabase(path);
             damage(path, fs::file_size(path) / 4096 / 2 * 4096, 4096, 'Z');
         },
         "está danificado"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir.file("mervana.db");
        c.make(path);
        const auto before = contents(path);
        const auto errors = dir.file("stderr.txt");
        // The time limit only guards the test run should the service start.
        const std::string command = std::string("MERVANA_ADMIN_PASSWORD=senha-de-teste-123 timeout 60 '") +
                                    mervana::testing::built::kServiceExe + "' --listen 127.0.0.1:48779 --data '" + dir.path() + "' >/dev/null 2>'" + errors +
                                    "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_NE(WEXITSTATUS(status), 0) << c.name;
        EXPECT_NE(WEXITSTATUS(status), 124) << c.name << ": it started and was stopped by the time limit";
        const auto text = contents(errors);
        EXPECT_NE(text.find(c.says), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find("mova " + path), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(contents(path), before) << c.name;
        EXPECT_FALSE(fs::exists(dir.file("senha-admin.txt"))) << c.name;
    }
}

}  // namespace
}  // namespace mervana::service::testing
