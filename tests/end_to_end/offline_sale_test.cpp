// A cashier signs in through the agent, sells while the service is down,
// and the sale reaches the service exactly once when it is back.
#include "agent/tests/support/agent_process.hpp"
#include "common/testing/wait_until.hpp"

#include <boost/asio.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace mervana::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::uint16_t freePort() {
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// The real service on a data folder that outlives restarts.
class ServiceProcess {
public:
    explicit ServiceProcess(std::string dataDir) : dataDir_(std::move(dataDir)), port_(freePort()) {}
    ~ServiceProcess() { kill(); }

    bool start() {
        ::setenv("MERVANA_ADMIN_PASSWORD", "admin-senha-1", 1);
        ::setenv("MERVANA_DEMO_PASSWORD", "demo-senha-1", 1);
        std::string exe = mervana::testing::built::kServiceExe, listen = "127.0.0.1:" + std::to_string(port_);
        std::string a1 = "--listen", a3 = "--data", a5 = "--demo";
        char* argv[] = {exe.data(), a1.data(), listen.data(), a3.data(), dataDir_.data(), a5.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        // Ready once it answers a read without a session as it should.
        return waitUntil(
            [&] {
                return send(port_, "GET", "/unidades", {{"Host", "127.0.0.1:" + std::to_string(port_)}}, {}, 2s)
                           .status == 401;
            },
            20s);
    }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::uint16_t port() const { return port_; }

private:
    std::string dataDir_;
    std::uint16_t port_;
    pid_t pid_ = -1;
};

json body(const Answer& answer) { return json::parse(answer.body, nullptr, false); }

// The reads in the agent's cache.json, for failure messages.
std::string cachedReads(const AgentProcess& agent) {
    std::string keys;
    const auto cache = json::parse(agent.readDataFile("cache.json"), nullptr, false);
    if (cache.is_object())
        for (const auto& [key, entry] : cache.items()) keys += key + "\n";
    return keys;
}

TEST(EndToEnd, ASaleMadeOfflineReachesTheServiceExactlyOnce) {
    TempDir data;
    ServiceProcess service(data.path());
    ASSERT_TRUE(service.start());
    AgentProcess agent;
    ASSERT_TRUE(agent.start(service.url()));

    const auto login = agent.request("POST", "/auth/login", {{"Content-Type", "application/json"}},
                                     R"({"usuario":"caixa","senha":"demo-senha-1"})");
    ASSERT_EQ(login.status, 200) << login.body;
    const http::Headers auth = {{"Authorization", "Bearer " + body(login)["access_token"].get<std::string>()},
                                {"Content-Type", "application/json"}};
    ASSERT_EQ(agent.get("/me", auth).status, 200);
    // The warmer fetches what selling offline needs. The cashier serves store
    // 1 only, so its last read is that store's sellers.
    ASSERT_TRUE(waitUntil(
        [&] { return agent.readDataFile("cache.json").find("GET /vendedores?unidade_id=1") != std::string::npos; }, 20s))
        << cachedReads(agent);
    const auto before = body(agent.get("/produtos?unidade_id=1", auth));
    ASSERT_TRUE(before.is_array());
    const auto product = before[0];

    service.kill();
    const json sale = {{"unidade_id", 1}, {"deposito_id", 0}, {"caixa_terminal_id", 0}, {"cliente_id", nullptr},
                       {"vendedor_id", nullptr}, {"forma_pagamento", "PIX"},
                       {"valor_recebido", product["preco"]},
                       {"itens", {{{"produto_id", product["id"]}, {"quantidade", 1}, {"preco", product["preco"]}}}}};
    const auto queued = agent.request("POST", "/vendas", auth, sale.dump());
    ASSERT_EQ(queued.status, 200) << queued.body;
    EXPECT_EQ(body(queued)["queued"], true);
    const auto offlineList = body(agent.get("/produtos?unidade_id=1", auth));
    EXPECT_EQ(offlineList[0]["estoque_nuvem"].get<double>(), product["estoque_nuvem"].get<double>() - 1);

    ASSERT_TRUE(service.start());  // same data, same address
    json status;
    // The synchroniser passes every ten seconds.
    ASSERT_TRUE(waitUntil([&] { return (status = body(agent.get("/desktop/status")))["pendentes"] == 0; }, 40s))
        << status;

    const auto sales = body(agent.get("/vendas?unidade_id=1&limite=1000", auth));
    // Recorded as a sale made offline only because the agent's replay said so.
    int offlineSales = 0;
    for (const auto& s : sales) offlineSales += s["origem"] == "PDV_OFFLINE";
    EXPECT_EQ(offlineSales, 1);
    const auto after = body(agent.get("/produtos?unidade_id=1", auth));
    EXPECT_EQ(after[0]["estoque_nuvem"].get<double>(), product["estoque_nuvem"].get<double>() - 1);
}

}  // namespace
}  // namespace mervana::testing
