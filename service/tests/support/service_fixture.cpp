#include "service/tests/support/service_fixture.hpp"

#include "common/testing/build_paths.hpp"
#include "service/src/app.hpp"
#include "service/src/auth/secrets.hpp"
#include "service/src/auth/sessions.hpp"
#include "service/src/core/clock.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/seed/bootstrap.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace mervana::service::testing {
namespace {

const char* const kDemoUsers[] = {"admin", "gerente", "caixa", "vendedor", "estoquista", "financeiro"};

// CTest runs every test in a process of its own, and seeding hashes the demo
// users' passwords (Argon2), the slowest thing most tests do, many times so
// under the sanitizers. So the seeded company is kept on disk for the next
// processes of the same test binary, for ten minutes at most: its past sales
// are dated relative to the moment it was made. Anything wrong with a kept
// copy (missing, half written, unreadable) means seeding afresh.
namespace kept {

namespace fs = std::filesystem;

const fs::path kDir = mervana::testing::built::kSeedCache;
constexpr std::int64_t kMinutesKept = 10;

// One name per build of this binary and per ten-minute span.
std::string entryName() {
    struct stat self {};
    if (::stat("/proc/self/exe", &self) != 0) return {};
    const auto now = std::chrono::duration_cast<std::chrono::minutes>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    return std::to_string(self.st_size) + "-" + std::to_string(self.st_mtim.tv_sec) + "." +
           std::to_string(self.st_mtim.tv_nsec) + "-" + std::to_string(now / kMinutesKept);
}

// The kept database copied to `to`, with the sessions' tokens; nothing when
// there is no sound copy.
std::optional<std::map<std::string, std::string>> take(const std::string& name, const fs::path& to) {
    if (name.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path entry = kDir / name;
    std::ifstream in(entry / "tokens");
    std::map<std::string, std::string> tokens;
    for (std::string user, token; in >> user >> token;) tokens[user] = token;
    for (const char* user : kDemoUsers)
        if (!tokens.count(user)) return std::nullopt;
    if (!fs::copy_file(entry / "mervana.db", to, fs::copy_options::overwrite_existing, ec) || ec) return std::nullopt;
    return tokens;
}

// Keeps a seeded database: written whole in a directory of its own, then
// renamed into place, so a reader sees all of it or none. When two
// processes seed at once, the first rename wins and the other keeps its own.
void keep(const std::string& name, const std::function<void(const std::string&)>& copyTo,
          const std::map<std::string, std::string>& tokens) {
    if (name.empty()) return;
    std::error_code ec;
    fs::create_directories(kDir, ec);
    const fs::path draft = kDir / (name + ".draft-" + std::to_string(::getpid()));
    fs::remove_all(draft, ec);
    if (!fs::create_directory(draft, ec)) return;
    try {
        copyTo((draft / "mervana.db").string());
        std::ofstream out(draft / "tokens");
        for (const auto& [user, token] : tokens) out << user << ' ' << token << '\n';
        out.close();
        if (!out) throw std::runtime_error("tokens not written");
        fs::rename(draft, kDir / name, ec);
    } catch (const std::exception&) {
    }
    fs::remove_all(draft, ec);
    // Copies of earlier builds and spans are of no more use.
    for (const auto& other : fs::directory_iterator(kDir, ec))
        if (other.path().filename() != name &&
            fs::last_write_time(other.path(), ec) < fs::file_time_type::clock::now() - std::chrono::hours(1))
            fs::remove_all(other.path(), ec);
}

}  // namespace kept

// The demo company as bootstrap leaves it, with one session per demo user.
// Sessions are opened the way a successful sign-in opens them; signing in
// itself is what the sign-in tests are for.
struct Seed {
    Seed() {
        ::setenv("MERVANA_ADMIN_PASSWORD", kAdminPassword, 1);
        ::setenv("MERVANA_DEMO_PASSWORD", kDemoPassword, 1);
        secrets::init();
        const std::string name = kept::entryName();
        if (auto keptTokens = kept::take(name, dir.file("mervana.db"))) {
            database = std::make_unique<Database>(dir.file("mervana.db"));
            tokens = std::move(*keptTokens);
            return;
        }
        database = std::make_unique<Database>(dir.file("mervana.db"));
        bootstrap(*database, {dir.path(), true});
        auto db = database->connect();
        // The tests of selling sell at tills nobody opened; the rule that
        // refuses that (on by default) has tests of its own, which remove this.
        db->exec("INSERT INTO configuracoes (chave, unidade_id, valor) VALUES ('exigir_caixa_aberto', 0, 'NAO')");
        for (const char* user : kDemoUsers) {
            SQLite::Statement id(*db, "SELECT id FROM usuarios WHERE usuario = ?");
            id.bind(1, user);
            if (!id.executeStep()) throw std::runtime_error(std::string("demo user missing: ") + user);
            tokens[user] = createSession(*db, id.getColumn(0).getInt64());
        }
        kept::keep(name, [this](const std::string& path) { copyTo(path); }, tokens);
    }

    void copyTo(const std::string& path) {
        auto db = database->connect();
        SQLite::Statement copy(*db, "VACUUM INTO ?");
        copy.bind(1, path);
        copy.exec();
    }

    TempDir dir;
    std::unique_ptr<Database> database;
    std::map<std::string, std::string> tokens;
};

Seed& seed() {
    static Seed instance;
    return instance;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string uniqueName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return prefix + std::to_string(++counter);
}

ServiceTest::ServiceTest() {
    seed().copyTo(dir_.file("mervana.db"));
    config_.dataDir = dir_.path();
    db_ = std::make_unique<Database>(dir_.file("mervana.db"));
    router_ = buildRouter();
}

ServiceTest::~ServiceTest() { service::standClockAt(std::nullopt); }

Answer ServiceTest::call(const std::string& method, const std::string& target, const std::string& token,
                         const nlohmann::json& body) const {
    return callText(method, target, token, body.is_null() ? std::string() : body.dump());
}

Answer ServiceTest::callText(const std::string& method, const std::string& target, const std::string& token,
                             std::string body) const {
    http::Request request;
    request.method = method;
    request.target = target;
    if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
    if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
    return send(request);
}

Answer ServiceTest::send(const http::Request& given) const {
    // Every browser and the agent name the service's address; a test that
    // needs another Host (or none) gives its own.
    http::Request request = given;
    if (!http::firstValue(request.headers, "Host")) request.headers.emplace_back("Host", kServiceHost);
    const auto response = router_.dispatch(request, *db_, config_);
    Answer answer{response.status, nlohmann::json::parse(response.body, nullptr, false), response.body};
    const std::string where = request.method + " " + request.target;
    EXPECT_EQ(http::firstValue(response.headers, "Content-Type").value_or(""), "application/json") << where;
    EXPECT_FALSE(answer.body.is_discarded()) << where << ": " << answer.text;
    if (answer.status >= 400) {
        const bool hasDetail = answer.body.is_object() && answer.body.contains("detail") &&
                               answer.body["detail"].is_string() && !answer.body["detail"].get<std::string>().empty();
        EXPECT_TRUE(hasDetail) << where << ": " << answer.text;
        const std::string text = lower(answer.text);
        for (const char* leak : {"select", "insert into", "sqlite", "no such", "constraint", "syntax error"})
            EXPECT_EQ(text.find(leak), std::string::npos) << where << " leaks \"" << leak << "\": " << answer.text;
    }
    return answer;
}

const std::string& ServiceTest::token(const std::string& user) { return seed().tokens.at(user); }

Answer ServiceTest::login(const std::string& user, const std::string& password) const {
    return call("POST", "/auth/login", {}, {{"usuario", user}, {"senha", password}});
}

std::string ServiceTest::newUser(const std::string& perfil, int unit) {
    const std::string login = uniqueName("pessoa");
    auto db = db_->connect();
    SQLite::Statement insert(*db,
                             "INSERT INTO usuarios (nome, usuario, senha_hash, perfil, unidade_id) "
                             "SELECT 'Pessoa de teste', ?, senha_hash, ?, ? FROM usuarios WHERE usuario = 'caixa'");
    insert.bind(1, login);
    insert.bind(2, perfil);
    insert.bind(3, unit);
    insert.exec();
    return login;
}

void ServiceTest::exec(const std::string& sql) { db_->connect()->exec(sql); }

std::int64_t ServiceTest::integer(const std::string& sql) { return db_->connect()->execAndGet(sql).getInt64(); }

Answer ServiceTest::sellLate(nlohmann::json body, const std::string& user) const {
    if (!body.contains("client_operation_id")) body["client_operation_id"] = uniqueName("offline-");
    http::Request request;
    request.method = "POST";
    request.target = "/vendas";
    request.headers = {{"Authorization", "Bearer " + token(user)},
                       {"Content-Type", "application/json"},
                       {"X-Mervana-Replay", "1"}};
    request.body = body.dump();
    return send(request);
}

namespace {

std::string dateOf(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const year_month_day date{floor<days>(at)};
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return out;
}

}  // namespace

std::string ServiceTest::shopDate(int days) {
    return dateOf(std::chrono::system_clock::now() - std::chrono::hours(3) + std::chrono::days(days));
}

std::string ServiceTest::utcDate(int days) { return dateOf(std::chrono::system_clock::now() + std::chrono::days(days)); }

void ServiceTest::standClockAt(const std::string& utc) {
    const auto at = parseStoredTime(utc);
    ASSERT_TRUE(at.has_value()) << utc;
    service::standClockAt(*at);
}

std::string ServiceTest::text(const std::string& sql) { return db_->connect()->execAndGet(sql).getString(); }

double ServiceTest::number(const std::string& sql) { return db_->connect()->execAndGet(sql).getDouble(); }

std::int64_t ServiceTest::stock(std::int64_t product, std::int64_t deposit) {
    auto db = db_->connect();
    SQLite::Statement q(*db, "SELECT quantidade FROM estoque WHERE produto_id = ? AND deposito_id = ?");
    q.bind(1, product);
    q.bind(2, deposit);
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

std::int64_t ServiceTest::balancesOffTheirMovements() {
    return integer(
        "SELECT COUNT(*) FROM estoque e WHERE e.quantidade <> (SELECT COALESCE(SUM(CASE m.tipo WHEN 'ENTRADA' "
        "THEN m.quantidade ELSE -m.quantidade END), 0) FROM movimentos_estoque m "
        "WHERE m.produto_id = e.produto_id AND m.deposito_id = e.deposito_id)");
}

std::vector<Answer> ServiceTest::together(int senders, const std::function<Answer()>& request) {
    std::latch start(senders);
    std::vector<Answer> answers(senders);
    std::vector<std::thread> threads;
    for (int i = 0; i < senders; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            answers[i] = request();
        });
    for (auto& t : threads) t.join();
    return answers;
}

}  // namespace mervana::service::testing
