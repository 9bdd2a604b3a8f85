#pragma once
// The service in-process, over its own copy of a demo company: each test
// gets a fresh data directory and database, and a live session for every
// demo user. The company is seeded once, kept for the next test processes
// for a few minutes, and copied, so Argon2 is paid only by the tests that
// sign in for real.

#include "common/http_types.hpp"
#include "service/src/core/config.hpp"
#include "service/src/core/router.hpp"
#include "service/src/db/database.hpp"
#include "common/testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mervana::service::testing {

using mervana::testing::TempDir;

inline constexpr char kAdminPassword[] = "admin-senha-de-teste";
inline constexpr char kDemoPassword[] = "demo-senha-de-teste";
// The Host every request carries unless the test gives its own.
inline constexpr char kServiceHost[] = "127.0.0.1:48766";

struct Answer {
    int status = 0;
    nlohmann::json body;  // discarded when the text is not JSON
    std::string text;
};

// A name not used before in this process. The sign-in throttle lives as long
// as the process, so tests that fail sign-ins use logins of their own.
std::string uniqueName(const std::string& prefix);

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest();
    ~ServiceTest() override;

    // With a token, it goes as "Authorization: Bearer <token>". A null body
    // sends none.
    Answer call(const std::string& method, const std::string& target, const std::string& token = {},
                const nlohmann::json& body = nullptr) const;
    Answer callText(const std::string& method, const std::string& target, const std::string& token,
                    std::string body) const;
    // Every error answer is checked for the shape clients rely on. A request
    // without a Host gets kServiceHost.
    Answer send(const http::Request& request) const;

    // A live session of a demo user: admin, gerente, caixa, vendedor,
    // estoquista or financeiro.
    static const std::string& token(const std::string& user);
    Answer login(const std::string& user, const std::string& password) const;
    // A new user with the demo password and a login of its own.
    std::string newUser(const std::string& perfil = "CAIXA", int unit = 1);

    // Runs `request` on `senders` threads released at the same moment; the
    // answers come back in thread order.
    static std::vector<Answer> together(int senders, const std::function<Answer()>& request);

    // A sale as a queue replays it, made offline: marked as a replay, with an
    // operation id of its own unless the body has one.
    Answer sellLate(nlohmann::json body, const std::string& user = "caixa") const;

    // The date that many days from today in São Paulo, the shop's zone unless
    // a test sets another, by the system's clock: "2026-12-16". São Paulo
    // keeps UTC-3 all year (it has had no summer time since 2019).
    static std::string shopDate(int days);
    // The UTC date that many days from today, as stored times begin.
    static std::string utcDate(int days);

    // Stands the service's clock at a UTC moment, "2030-03-16T02:59:00", for
    // the rest of the test (the fixture gives the system's clock back).
    static void standClockAt(const std::string& utc);

    void exec(const std::string& sql);
    std::string text(const std::string& sql);
    std::int64_t integer(const std::string& sql);
    double number(const std::string& sql);
    // Stored figures: money in cents, quantities in thousandths.
    std::int64_t stock(std::int64_t product, std::int64_t deposit);
    // The stock's invariant, read straight from the tables: how many stored
    // balances differ from the sum of their movements (in minus out).
    std::int64_t balancesOffTheirMovements();
    std::int64_t movementCount() { return integer("SELECT COUNT(*) FROM movimentos_estoque"); }

    TempDir dir_;
    ServiceConfig config_;
    std::unique_ptr<Database> db_;
    Router router_;
};

}  // namespace mervana::service::testing
