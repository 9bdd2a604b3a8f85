#pragma once
// Sales orders over the demo company: unit 1 (Loja Centro) with deposits 1
// and 2 and terminals 1 and 2; coffee (product 1) at 18,90 costing 11,90,
// rice (product 3) at 27,90 costing 19,50; sellers 1 Marcos Oliveira
// (discount up to 10 %, on account up to R$ 5.000,00) and 4 Patrícia Alves
// (never on account).

#include "service/tests/support/service_fixture.hpp"

#include <string>

namespace mervana::service::testing {

inline constexpr int kCoffee = 1;
inline constexpr int kRice = 3;
inline constexpr int kMarcos = 1;
inline constexpr int kPatricia = 4;

class OrderTest : public ServiceTest {
protected:
    static nlohmann::json line(int product, double quantity, double price, double discount = 0) {
        return {{"produto_id", product}, {"quantidade", quantity}, {"preco", price}, {"desconto", discount}};
    }
    // An order of unit 1 paid in cash, with the members of `extra` on top.
    static nlohmann::json orderBody(nlohmann::json items, const nlohmann::json& extra = nlohmann::json::object()) {
        nlohmann::json body = {{"unidade_id", 1},        {"cliente_id", nullptr},  {"vendedor_id", nullptr},
                               {"forma_pagamento", "DINHEIRO"}, {"desconto", 0}, {"observacao", ""},
                               {"observacao_interna", ""},      {"itens", std::move(items)}};
        for (const auto& [key, value] : extra.items()) body[key] = value;
        return body;
    }
    Answer create(const nlohmann::json& body, const std::string& user = "admin") const {
        return call("POST", "/pedidos-venda", token(user), body);
    }
    std::int64_t created(const nlohmann::json& body) {
        const auto answer = create(body);
        EXPECT_EQ(answer.status, 201) << answer.text;
        return answer.body.value("id", std::int64_t{0});
    }
    // Finalised into deposit 1 at terminal 1, the exact amount received,
    // with the members of `extra` on top.
    Answer finalise(std::int64_t id, const nlohmann::json& extra = nlohmann::json::object(),
                    const std::string& user = "admin") const {
        nlohmann::json body = {{"deposito_id", 1}, {"caixa_terminal_id", 1}, {"valor_recebido", 0}};
        for (const auto& [key, value] : extra.items()) body[key] = value;
        return call("POST", "/pedidos-venda/" + std::to_string(id) + "/finalizar", token(user), body);
    }
    Answer reopen(std::int64_t id, const std::string& user = "admin") const {
        return call("POST", "/pedidos-venda/" + std::to_string(id) + "/reabrir", token(user));
    }
    Answer document(std::int64_t id, const std::string& user = "admin") const {
        return call("GET", "/pedidos-venda/" + std::to_string(id), token(user));
    }
    // Opens the terminal's shift and answers its id.
    std::int64_t openShift(int terminal = 1, double opening = 100) {
        const auto answer = call("POST", "/caixa/abrir", token("admin"),
                                 {{"unidade_id", 1}, {"caixa_terminal_id", terminal}, {"valor_abertura", opening}});
        EXPECT_EQ(answer.status, 201) << answer.text;
        return answer.body["caixa"].value("id", std::int64_t{0});
    }
    std::int64_t client(const std::string& name) {
        return integer("SELECT id FROM contatos WHERE tipo = 'CLIENTE' AND nome = '" + name + "'");
    }
    std::string orderStatus(std::int64_t id) {
        return text("SELECT status || '|' || COALESCE(venda_id, '') FROM pedidos_venda WHERE id = " + std::to_string(id));
    }
};

}  // namespace mervana::service::testing
