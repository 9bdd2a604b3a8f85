// Purchase orders: written, listed and shown as a document; received into a
// deposit as a purchase (stock, cost, payable), once only, even when two
// receipts arrive together; refusals and who may do what in which unit.

#include "service/tests/support/service_fixture.hpp"

#include <gtest/gtest.h>

#include <set>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo data: coffee (1, "P0001") costs R$ 11,90, rice (3, "P0003") R$ 19,50;
// home delivery (50) is a service. Deposits 1 and 2 are Loja Centro's (unit
// 1), 3 Loja Shopping's. Contact 9 is the supplier "Distribuidora Alimentos
// SP". The manager (gerente) is Gabriela Martins, reaching every unit; the
// stock keeper (estoquista) works in unit 2 only and may not cancel.
constexpr int kCoffee = 1, kRice = 3, kDelivery = 50;

// 10 coffees at 11,50 (115,00) and 2.5 rice at 20,00 (50,00): 165,00, less
// 5,00 of discount, 160,00.
json order(json extra = json::object()) {
    json body = {{"unidade_id", 1},
                 {"fornecedor_id", 9},
                 {"previsao_entrega", "2031-05-20"},
                 {"prazo_pagamento_dias", 30},
                 {"forma_pagamento", "Boleto"},
                 {"desconto", 5},
                 {"observacao", "Entregar pela manhã"},
                 {"itens",
                  {{{"produto_id", kCoffee}, {"quantidade", 10}, {"preco", 11.5}, {"desconto", 0}},
                   {{"produto_id", kRice}, {"quantidade", 2.5}, {"preco", 20}, {"desconto", 0}}}}};
    body.merge_patch(extra);
    return body;
}

json receipt(json extra = json::object()) {
    json body = {{"deposito_id", 2}, {"documento", "NF 881"}, {"forma_pagamento", ""}, {"vencimento", "2031-06-15"},
                 {"observacao", ""}};
    body.merge_patch(extra);
    return body;
}

class PurchaseOrderTest : public ServiceTest {
protected:
    std::int64_t newOrder(const json& body = order()) {
        const auto answer = call("POST", "/pedidos-compra", token("gerente"), body);
        EXPECT_EQ(answer.status, 201) << answer.text;
        return answer.body.value("id", std::int64_t{0});
    }
    Answer receive(std::int64_t id, const json& body = receipt(), const std::string& user = "gerente") const {
        return call("POST", "/pedidos-compra/" + std::to_string(id) + "/receber", token(user), body);
    }
};

TEST_F(PurchaseOrderTest, AWrittenOrderIsListedAndShownAsADocument) {
    const auto written = call("POST", "/pedidos-compra", token("gerente"), order());
    ASSERT_EQ(written.status, 201) << written.text;
    EXPECT_EQ(written.body["total"], 160);
    const auto id = written.body["id"].get<std::int64_t>();
    EXPECT_EQ(newOrder(order({{"fornecedor_id", nullptr}, {"desconto", 0}})), id + 1);

    const auto list = call("GET", "/pedidos-compra?unidade_id=1", token("gerente"));
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.body.size(), 2u);
    EXPECT_EQ(list.body[0]["id"], id + 1);  // newest first
    EXPECT_EQ(list.body[0]["fornecedor"], "");
    EXPECT_EQ(list.body[0]["total"], 165);
    json first = list.body[1];
    EXPECT_FALSE(first["criado_em"].get<std::string>().empty());
    first.erase("criado_em");
    EXPECT_EQ(first, json({{"id", id},
                           {"fornecedor", "Distribuidora Alimentos SP"},
                           {"fornecedor_id", 9},
                           {"previsao_entrega", "2031-05-20"},
                           {"prazo_pagamento_dias", 30},
                           {"forma_pagamento", "Boleto"},
                           {"status", "ABERTO"},
                           {"subtotal", 165},
                           {"desconto", 5},
                           {"total", 160},
                           {"compra_id", nullptr},
                           {"unidade", "Loja Centro"}}));
    EXPECT_EQ(call("GET", "/pedidos-compra?unidade_id=2", token("gerente")).body, json::array());

    const auto document = call("GET", "/pedidos-compra/" + std::to_string(id), token("gerente"));
    ASSERT_EQ(document.status, 200);
    json head = document.body["cabecalho"];
    head.erase("criado_em");
    EXPECT_EQ(head, json({{"id", id},
                          {"fornecedor", "Distribuidora Alimentos SP"},
                          {"previsao_entrega", "2031-05-20"},
                          {"prazo_pagamento_dias", 30},
                          {"forma_pagamento", "Boleto"},
                          {"subtotal", 165},
                          {"desconto", 5},
                          {"total", 160},
                          {"observacao", "Entregar pela manhã"},
                          {"status", "ABERTO"},
                          {"compra_id", nullptr},
                          {"unidade", "Loja Centro"},
                          {"usuario_nome", "Gabriela Martins"}}));
    EXPECT_EQ(document.body["itens"],
              json::parse(R"([
                {"produto_id": 1, "codigo": "P0001", "produto": "Café torrado 500 g", "quantidade": 10,
                 "preco_unitario": 11.5, "total": 115},
                {"produto_id": 3, "codigo": "P0003", "produto": "Arroz tipo 1 5 kg", "quantidade": 2.5,
                 "preco_unitario": 20, "total": 50}])"));
}

TEST_F(PurchaseOrderTest, ReceivingBooksStockCostAndAPayableDueOnTheReceiptDateOrTheTerm) {
    const struct {
        const char* name;
        json receipt;
        std::string due;
        const char* payment;
    } cases[] = {
        {"due date given", receipt(), "2031-06-15", "Boleto"},  // the order's payment form when none is typed
        {"no due date: today plus the 30 days", receipt({{"vencimento", ""}, {"forma_pagamento", "PIX"}}),
         shopDate(30), "PIX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("UPDATE produtos SET custo = 1190 WHERE id = 1");
        const auto coffee = stock(kCoffee, 2), rice = stock(kRice, 2);
        const auto id = newOrder();
        const auto answer = receive(id, c.receipt);
        ASSERT_EQ(answer.status, 201) << answer.text;
        EXPECT_EQ(answer.body["contas_pagar_geradas"], 1);
        const auto purchase = answer.body["compra_id"].get<std::int64_t>();
        const std::string p = std::to_string(purchase);

        EXPECT_EQ(stock(kCoffee, 2), coffee + 10000);
        EXPECT_EQ(stock(kRice, 2), rice + 2500);
        EXPECT_EQ(integer("SELECT custo FROM produtos WHERE id = 1"), 1150);
        EXPECT_EQ(integer("SELECT custo FROM produtos WHERE id = 3"), 2000);
        EXPECT_EQ(text("SELECT origem || '|' || deposito_id || '|' || fornecedor_id || '|' || documento || '|' || "
                       "forma_pagamento || '|' || subtotal || '|' || desconto || '|' || total FROM compras WHERE id = " + p),
                  std::string("PEDIDO|2|9|NF 881|") + c.payment + "|16500|500|16000");
        EXPECT_EQ(text("SELECT status || '|' || valor || '|' || vencimento || '|' || fornecedor_id || '|' || tipo "
                       "FROM contas_financeiras WHERE origem = 'COMPRA' AND origem_id = " + p),
                  "ABERTO|16000|" + c.due + "|9|DESPESA");

        const auto listed = call("GET", "/pedidos-compra?unidade_id=1", token("gerente")).body[0];
        EXPECT_EQ(listed["id"], id);
        EXPECT_EQ(listed["status"], "RECEBIDO");
        EXPECT_EQ(listed["compra_id"], purchase);

        const auto again = receive(id, receipt());
        EXPECT_EQ(again.status, 409);
        EXPECT_EQ(again.body["detail"], "Este pedido de compra já foi recebido (compra #" + p + ").");
        EXPECT_EQ(stock(kCoffee, 2), coffee + 10000);
    }
}

TEST_F(PurchaseOrderTest, UnitCostsWithFractionsOfACentAreReceivedAsTheOrderShowedThem) {
    // 10.000 x 0,125 = 1.250,00 and 3 x 1,2345 = 3,7035, to the cent 3,70: 1.253,70.
    const auto written = call("POST", "/pedidos-compra", token("gerente"),
                              order({{"desconto", 0},
                                     {"itens", {{{"produto_id", kCoffee}, {"quantidade", 10000}, {"preco", 0.125}},
                                                {{"produto_id", kRice}, {"quantidade", 3}, {"preco", "1,2345"}}}}}));
    ASSERT_EQ(written.status, 201) << written.text;
    EXPECT_EQ(written.body["total"], 1253.7);
    const auto id = written.body["id"].get<std::int64_t>();
    const auto shown = call("GET", "/pedidos-compra/" + std::to_string(id), token("gerente"));
    ASSERT_EQ(shown.status, 200) << shown.text;
    EXPECT_EQ(shown.body["itens"][0]["preco_unitario"], 0.125);
    EXPECT_EQ(shown.body["itens"][0]["total"], 1250);
    EXPECT_EQ(shown.body["itens"][1]["preco_unitario"], 1.2345);
    EXPECT_EQ(shown.body["itens"][1]["total"], 3.7);

    const auto answer = receive(id);
    ASSERT_EQ(answer.status, 201) << answer.text;
    const std::string p = std::to_string(answer.body["compra_id"].get<std::int64_t>());
    EXPECT_EQ(text("SELECT subtotal || '|' || total FROM compras WHERE id = " + p), "125370|125370");
    EXPECT_EQ(text("SELECT group_concat(custo_unitario || ':' || total, ' ') FROM compra_itens WHERE compra_id = " + p),
              "1250:125000 12345:370");
    EXPECT_EQ(text("SELECT valor FROM contas_financeiras WHERE origem = 'COMPRA' AND origem_id = " + p), "125370");
}

TEST_F(PurchaseOrderTest, ReceiptsSentTogetherBookOnePurchase) {
    const auto id = newOrder();
    const auto coffee = stock(kCoffee, 2);
    const auto answers = together(4, [&] { return receive(id); });
    std::multiset<int> statuses;
    for (const auto& a : answers) statuses.insert(a.status);
    EXPECT_EQ(statuses, (std::multiset<int>{201, 409, 409, 409}));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM compras"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contas_financeiras WHERE origem = 'COMPRA'"), 1);
    EXPECT_EQ(stock(kCoffee, 2), coffee + 10000);
}

TEST_F(PurchaseOrderTest, WithoutPayablesOrCostUpdatesTheReceiptOnlyBooksStock) {
    exec("INSERT INTO configuracoes (chave, unidade_id, valor) VALUES ('compra_gera_financeiro', 0, 'NAO'), "
         "('compra_atualiza_custo', 1, 'NAO')");
    const auto answer = receive(newOrder());
    ASSERT_EQ(answer.status, 201) << answer.text;
    EXPECT_EQ(answer.body["contas_pagar_geradas"], 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contas_financeiras WHERE origem = 'COMPRA'"), 0);
    EXPECT_EQ(integer("SELECT custo FROM produtos WHERE id = 1"), 1190);
}

TEST_F(PurchaseOrderTest, RefusesABadOrderOrReceiptAndStoresNothing) {
    const std::string longText(1001, 'x');
    const struct {
        const char* name;
        json body;
        const char* detail;
    } orders[] = {
        {"discount above the lines", order({{"desconto", 165.01}}),
         "O desconto (R$ 165,01) é maior que o total dos itens (R$ 165,00)."},
        {"a product twice",
         order({{"itens", {{{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", 1}},
                           {{"produto_id", kCoffee}, {"quantidade", 2}, {"preco", 1}}}}}),
         "O produto Café torrado 500 g aparece mais de uma vez; use uma linha por produto."},
        {"a service", order({{"itens", {{{"produto_id", kDelivery}, {"quantidade", 1}, {"preco", 1}}}}}),
         "O cadastro Entrega em domicílio é um serviço; serviços não entram no estoque."},
        {"no items", order({{"itens", json::array()}}), "Adicione pelo menos um item."},
        {"zero quantity", order({{"itens", {{{"produto_id", kCoffee}, {"quantidade", 0}, {"preco", 1}}}}}),
         "Item 1: A quantidade deve ser maior que zero."},
        {"cost above ten million",
         order({{"itens", {{{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", 10000000.01}}}}}),
         "Item 1: O custo unitário deve ser de no máximo R$ 10.000.000,00."},
        {"term above ten years", order({{"prazo_pagamento_dias", 3651}}),
         "O prazo de pagamento deve ser de 0 a 3650 dias."},
        {"negative term", order({{"prazo_pagamento_dias", -1}}), "O prazo de pagamento deve ser de 0 a 3650 dias."},
        {"a client as supplier", order({{"fornecedor_id", 1}}), "Fornecedor não encontrado."},
        {"long note", order({{"observacao", longText}}), "A observação deve ter no máximo 1000 caracteres."},
        {"bad delivery date", order({{"previsao_entrega", "2031-02-30"}}),
         "A data de previsão de entrega deve ser uma data válida no formato AAAA-MM-DD."},
    };
    for (const auto& c : orders) {
        const auto answer = call("POST", "/pedidos-compra", token("gerente"), c.body);
        EXPECT_EQ(answer.status, 422) << c.name;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pedidos_compra"), 0);

    exec("INSERT INTO depositos (id, unidade_id, nome, ativo) VALUES (9, 1, 'Depósito antigo', 0)");
    const auto id = newOrder();
    const struct {
        const char* name;
        json body;
        const char* detail;
    } receipts[] = {
        {"deposit of another unit", receipt({{"deposito_id", 3}}), "O depósito informado não pertence a esta unidade."},
        {"inactive deposit", receipt({{"deposito_id", 9}}), "O depósito Depósito antigo está desativado."},
        {"long document", receipt({{"documento", std::string(61, '9')}}),
         "O documento deve ter no máximo 60 caracteres."},
        {"bad due date", receipt({{"vencimento", "15/06/2031"}}),
         "A data de vencimento deve ser uma data válida no formato AAAA-MM-DD."},
    };
    for (const auto& c : receipts) {
        const auto answer = receive(id, c.body);
        EXPECT_EQ(answer.status, 422) << c.name;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM compras"), 0);
    EXPECT_EQ(text("SELECT status FROM pedidos_compra WHERE id = " + std::to_string(id)), "ABERTO");
}

TEST_F(PurchaseOrderTest, OnlyBuyersOfTheOrdersUnitSeeOrReceiveIt) {
    const auto id = newOrder();
    const std::string one = "/pedidos-compra/" + std::to_string(id);
    const struct {
        const char* user;
        const char* method;
        std::string target;
        json body;
        int status;
    } cases[] = {
        {"caixa", "POST", "/pedidos-compra", order(), 403},           // no purchasing permission
        {"caixa", "GET", "/pedidos-compra?unidade_id=1", nullptr, 403},
        {"financeiro", "GET", "/pedidos-compra?unidade_id=1", nullptr, 200},  // may read, not buy
        {"financeiro", "POST", one + "/receber", receipt(), 403},
        {"estoquista", "GET", "/pedidos-compra?unidade_id=1", nullptr, 403},  // works in unit 2 only
        {"estoquista", "POST", "/pedidos-compra", order(), 403},
        {"estoquista", "GET", one, nullptr, 404},
        {"estoquista", "POST", one + "/receber", receipt(), 404},
        {"estoquista", "GET", "/pedidos-compra/999999", nullptr, 404},
    };
    for (const auto& c : cases) {
        const auto answer = call(c.method, c.target, token(c.user), c.body);
        EXPECT_EQ(answer.status, c.status) << c.user << " " << c.method << " " << c.target << ": " << answer.text;
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pedidos_compra"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM compras"), 0);
}

}  // namespace
}  // namespace mervana::service::testing
