#pragma once
// Accounts made through the service as a screen makes them, for the tests of
// the accounts, their settlements, instalments and recurring entries.
//
// Demo contacts: clients 1 Ana Souza, 2 Bruno Lima, 5 Restaurante Sabor
// Caseiro, 7 Fábio Nunes; suppliers 9 Distribuidora Alimentos SP, 10
// Laticínios Serra Verde. Unit 1 is Loja Centro, 2 Loja Shopping. The
// demo user "financeiro" reaches both units and may do everything here.

#include "service/tests/support/service_fixture.hpp"

namespace mervana::service::testing {

inline constexpr int kAna = 1, kBruno = 2, kRestaurante = 5, kFabio = 7;
inline constexpr int kDistribuidora = 9, kLaticinios = 10;

class FinanceTest : public ServiceTest {
protected:
    static nlohmann::json accountBody(const char* kind, const char* description, double amount, const std::string& due,
                                      nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json body = {{"unidade_id", 1},   {"tipo", kind}, {"descricao", description},
                               {"valor", amount},   {"vencimento", due}};
        body.merge_patch(extra);
        return body;
    }
    // Creates it and answers its id; fails the test when refused.
    std::int64_t newAccount(const nlohmann::json& body, const std::string& user = "financeiro") const {
        const auto answer = call("POST", "/financeiro-v28/contas", token(user), body);
        EXPECT_EQ(answer.status, 201) << answer.text;
        return answer.body.value("id", std::int64_t{0});
    }
    Answer settlePart(std::int64_t id, nlohmann::json body, const std::string& user = "financeiro") const {
        return call("POST", "/financeiro-v28/contas/" + std::to_string(id) + "/baixa-parcial", token(user), body);
    }
    Answer settleAll(std::int64_t id, nlohmann::json body = nlohmann::json::object(),
                     const std::string& user = "financeiro") const {
        body.emplace("valor_pago", 1);  // what the screen always sends
        return call("POST", "/financeiro-v28/contas/" + std::to_string(id) + "/quitar", token(user), body);
    }
    Answer detail(std::int64_t id, const std::string& user = "financeiro") const {
        return call("GET", "/financeiro-v28/contas/" + std::to_string(id), token(user));
    }
    Answer accounts(const std::string& query, const std::string& user = "financeiro") const {
        return call("GET", "/financeiro-v28/contas?" + query, token(user));
    }
    // A signed-in user of one unit only, with the finance profile.
    std::string financeUserOfUnit(int unit) {
        const auto answer = login(newUser("FINANCEIRO", unit), kDemoPassword);
        EXPECT_EQ(answer.status, 200) << answer.text;
        return answer.body.value("access_token", std::string());
    }
    // A settlement written straight into its table (amounts in cents), so it
    // was paid exactly when the test says.
    void settlement(std::int64_t account, std::int64_t principal, std::int64_t interest, std::int64_t discount,
                    const std::string& paidAt) {
        exec("INSERT INTO baixas_financeiras (conta_id, principal, juros, desconto, valor_pago, pago_em) VALUES (" +
             std::to_string(account) + ", " + std::to_string(principal) + ", " + std::to_string(interest) + ", " +
             std::to_string(discount) + ", " + std::to_string(principal + interest - discount) + ", '" + paidAt + "')");
    }
    std::int64_t logLines(const std::string& operation) {
        return integer("SELECT COUNT(*) FROM registro_atividades WHERE modulo = 'Financeiro' AND operacao = '" +
                       operation + "'");
    }
};

}  // namespace mervana::service::testing
