// Writing a sales order: its totals to the cent, what it refuses with
// nothing written, the administrator's edit, the seller's terms, and who may
// see and change which order.

#include "service/tests/support/order_fixture.hpp"

#include <gtest/gtest.h>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

class OrdersTest : public OrderTest {};

TEST_F(OrdersTest, TotalsAreWorkedToTheCentFromLinesAndDiscounts) {
    const struct {
        const char* name;
        json items;
        double discount;
        double subtotal, total;
        std::vector<double> lineTotals;
    } cases[] = {
        // 2 x 18,90 = 37,80; 27,90 - 2,90 = 25,00; 62,80 - 2,80 = 60,00.
        {"item and order discounts", json::array({line(kCoffee, 2, 18.90), line(kRice, 1, 27.90, 2.90)}), 2.80, 62.80,
         60.00, {37.80, 25.00}},
        // 1,5 x 10,01 = 15,015, half a cent up.
        {"a fraction of a unit", json::array({line(kCoffee, 1.5, 10.01)}), 0, 15.02, 15.02, {15.02}},
        // One product on two lines at two prices: 18,90 + 17,00.
        {"the same product at two prices", json::array({line(kCoffee, 1, 18.90), line(kCoffee, 1, 17)}), 0, 35.90,
         35.90, {18.90, 17.00}},
        {"a discount of the whole", json::array({line(kRice, 1, 27.90)}), 27.90, 27.90, 0, {27.90}},
        // Unit prices with a fraction of a cent, each line rounded once:
        // 10.000 x 0,125 = 1.250,00 and 3 x 1,2345 = 3,7035, 3,70.
        {"fractions of a cent", json::array({line(kCoffee, 10000, 0.125), line(kRice, 3, 1.2345)}), 0, 1253.70,
         1253.70, {1250.00, 3.70}},
    };
    for (const auto& c : cases) {
        const auto answer = create(orderBody(c.items, {{"desconto", c.discount}}));
        ASSERT_EQ(answer.status, 201) << c.name << ": " << answer.text;
        EXPECT_DOUBLE_EQ(answer.body["total"].get<double>(), c.total) << c.name;
        const auto shown = document(answer.body["id"].get<std::int64_t>());
        ASSERT_EQ(shown.status, 200) << shown.text;
        const json& head = shown.body["cabecalho"];
        EXPECT_DOUBLE_EQ(head["subtotal"].get<double>(), c.subtotal) << c.name;
        EXPECT_DOUBLE_EQ(head["desconto"].get<double>(), c.discount) << c.name;
        EXPECT_DOUBLE_EQ(head["total"].get<double>(), c.total) << c.name;
        EXPECT_EQ(head["status"], "ABERTO") << c.name;
        EXPECT_EQ(head["cliente"], "Consumidor") << c.name;
        ASSERT_EQ(shown.body["itens"].size(), c.lineTotals.size()) << c.name;
        for (std::size_t i = 0; i < c.lineTotals.size(); ++i)
            EXPECT_DOUBLE_EQ(shown.body["itens"][i]["total"].get<double>(), c.lineTotals[i]) << c.name << " " << i;
    }
}

TEST_F(OrdersTest, AUnitPriceKeepsItsFourDecimals) {
    const auto id = created(orderBody(json::array({line(kCoffee, 10000, 0.125)})));
    const auto shown = document(id);
    ASSERT_EQ(shown.status, 200) << shown.text;
    EXPECT_EQ(shown.body["itens"][0]["preco_unitario"], 0.125);
    EXPECT_EQ(shown.body["itens"][0]["total"], 1250);
    EXPECT_EQ(shown.body["cabecalho"]["total"], 1250);
    const auto refused = create(orderBody(json::array({line(kCoffee, 1, 0.12345)})));
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body["detail"], "Item 1: O preço aceita no máximo quatro casas decimais (0.12345).");
}

TEST_F(OrdersTest, TheDocumentCarriesTheHeaderAndItemsTheScreensRead) {
    const auto ana = client("Ana Souza");
    const auto id = created(orderBody(json::array({line(kRice, 2, 27.90, 0.80)}),
                                      {{"cliente_id", ana}, {"vendedor_id", kMarcos}, {"forma_pagamento", "PRAZO"},
                                       {"parcelas", 3}, {"observacao", "Entregar sexta"},
                                       {"observacao_interna", "Cliente antigo"}}));
    const auto shown = document(id);
    ASSERT_EQ(shown.status, 200) << shown.text;
    const json& head = shown.body["cabecalho"];
    EXPECT_EQ(head["id"], id);
    EXPECT_EQ(head["unidade_id"], 1);
    EXPECT_EQ(head["cliente_id"], ana);
    EXPECT_EQ(head["vendedor_id"], kMarcos);
    EXPECT_EQ(head["cliente"], "Ana Souza");
    EXPECT_EQ(head["vendedor"], "Marcos Oliveira");
    EXPECT_EQ(head["unidade"], "Loja Centro");
    EXPECT_EQ(head["forma_pagamento"], "PRAZO");
    EXPECT_EQ(head["parcelas"], 3);
    EXPECT_EQ(head["observacao"], "Entregar sexta");
    EXPECT_EQ(head["observacao_interna"], "Cliente antigo");
    EXPECT_EQ(head["usuario_nome"], text("SELECT nome FROM usuarios WHERE usuario = 'admin'"));
    EXPECT_TRUE(head["venda_id"].is_null());
    EXPECT_TRUE(head["orcamento_id"].is_null());
    EXPECT_EQ(head["criado_em"].get<std::string>().substr(0, 10), utcDate(0));
    EXPECT_EQ(head["criado_em"].get<std::string>().size(), 19u);
    const json& item = shown.body["itens"][0];
    EXPECT_EQ(item["produto_id"], kRice);
    EXPECT_EQ(item["produto"], "Arroz tipo 1 5 kg");
    EXPECT_EQ(item["codigo"], "P0003");
    EXPECT_EQ(item["unidade"], "UN");
    EXPECT_DOUBLE_EQ(item["quantidade"].get<double>(), 2);
    EXPECT_DOUBLE_EQ(item["preco_unitario"].get<double>(), 27.90);
    EXPECT_DOUBLE_EQ(item["desconto"].get<double>(), 0.80);
    EXPECT_DOUBLE_EQ(item["total"].get<double>(), 55.00);  // 55,80 - 0,80
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE operacao = 'Pedido criado' AND codigo = '" +
                      std::to_string(id) + "'"),
              1);
}

TEST_F(OrdersTest, AWrongOrderIsRefusedWithNothingWritten) {
    exec("UPDATE produtos SET ativo = 0 WHERE id = 2");
    json tooMany = json::array();
    for (int i = 0; i < 1001; ++i) tooMany.push_back(line(kCoffee, 1, 1));
    const json coffee = json::array({line(kCoffee, 2, 18.90)});  // 37,80
    const struct {
        const char* name;
        json body;
        int status;
        const char* detail;
    } cases[] = {
        {"discount above the subtotal", orderBody(coffee, {{"desconto", 70}}), 422,
         "O desconto (R$ 70,00) é maior que o subtotal do pedido (R$ 37,80)."},
        {"on account without a client", orderBody(coffee, {{"forma_pagamento", "PRAZO"}}), 422,
         "Pedido a prazo exige um cliente."},
        {"an inactive product", orderBody(json::array({line(2, 1, 4.99)})), 422,
         "O produto Açúcar cristal 1 kg está inativo."},
        {"an unknown product", orderBody(json::array({line(9999, 1, 1)})), 422, "Produto não encontrado (id 9999)."},
        {"an item discount above its line", orderBody(json::array({line(kCoffee, 1, 18.90, 20)})), 422,
         "Item 1: O desconto (R$ 20,00) é maior que o valor do item (R$ 18,90)."},
        {"no items", orderBody(json::array()), 422, "Adicione pelo menos um produto."},
        {"too many items", orderBody(tooMany), 422, "Um pedido pode ter no máximo 1000 itens."},
        {"a quantity of zero", orderBody(json::array({line(kCoffee, 0, 18.90)})), 422,
         "Item 1: A quantidade deve ser maior que zero."},
        {"a price above the bound", orderBody(json::array({line(kCoffee, 1, 10000000.01)})), 422,
         "Item 1: O preço deve ser de no máximo R$ 10.000.000,00."},
        {"a negative price", orderBody(json::array({line(kCoffee, 1, -1)})), 422,
         "Item 1: O preço não pode ser negativo."},
        {"instalments above 36", orderBody(coffee, {{"parcelas", 37}}), 422, "O número de parcelas deve ser de 1 a 36."},
        {"instalments of zero", orderBody(coffee, {{"parcelas", 0}}), 422, "O número de parcelas deve ser de 1 a 36."},
        {"an unknown payment form", orderBody(coffee, {{"forma_pagamento", "BOLETO"}}), 422,
         "Forma de pagamento inválida: use DINHEIRO, PIX, CARTAO ou PRAZO."},
        {"an unknown client", orderBody(coffee, {{"cliente_id", 999999}}), 422,
         "Cliente não encontrado."},
        {"a note too long", orderBody(coffee, {{"observacao", std::string(2001, 'a')}}), 422,
         "A observação deve ter no máximo 2000 caracteres."},
    };
    for (const auto& c : cases) {
        const auto answer = create(c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body.value("detail", ""), c.detail) << c.name;
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pedidos_venda"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pedido_venda_itens"), 0);
}

TEST_F(OrdersTest, TheSellersTermsAreAppliedWhenAnOrderIsWritten) {
    const auto ana = client("Ana Souza");
    // 10 x 18,90 = 189,00: up to 18,90 off is Marcos's 10 %.
    const json ten = json::array({line(kCoffee, 10, 18.90)});
    const struct {
        const char* name;
        json body;
        int status;
        std::vector<std::string> detailHas;
    } cases[] = {
        {"at the seller's discount limit", orderBody(ten, {{"vendedor_id", kMarcos}, {"desconto", 18.90}}), 201, {}},
        {"a cent above it", orderBody(ten, {{"vendedor_id", kMarcos}, {"desconto", 18.91}}), 422,
         {"Marcos Oliveira", "10,00%"}},
        {"item discounts count too", orderBody(json::array({line(kCoffee, 10, 18.90, 10)}),
                                               {{"vendedor_id", kMarcos}, {"desconto", 8.91}}),
         422, {"Marcos Oliveira", "10,00%"}},
        {"on account by a seller who may not", orderBody(ten, {{"vendedor_id", kPatricia}, {"cliente_id", ana},
                                                               {"forma_pagamento", "PRAZO"}}),
         422, {"Patrícia Alves", "prazo"}},
    };
    for (const auto& c : cases) {
        const auto answer = create(c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        for (const auto& part : c.detailHas)
            EXPECT_NE(answer.body.value("detail", "").find(part), std::string::npos) << c.name << ": " << answer.text;
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pedidos_venda"), 1);
}

TEST_F(OrdersTest, AnEditReplacesHeaderAndItemsOfAnOpenOrderOnly) {
    const auto ana = client("Ana Souza");
    const auto id = created(orderBody(json::array({line(kCoffee, 1, 18.90)})));
    const auto edited = call("PUT", "/pedidos-venda/" + std::to_string(id), token("admin"),
                             orderBody(json::array({line(kRice, 2, 27.90, 1.80), line(kCoffee, 1, 15)}),
                                       {{"cliente_id", ana}, {"forma_pagamento", "PRAZO"}, {"desconto", 4},
                                        {"observacao", "Revisado"}, {"unidade_id", 2}}));
    ASSERT_EQ(edited.status, 200) << edited.text;
    // 55,80 - 1,80 + 15,00 = 69,00; minus 4,00.
    EXPECT_DOUBLE_EQ(edited.body["total"].get<double>(), 65.00);
    const auto shown = document(id);
    EXPECT_EQ(shown.body["cabecalho"]["unidade_id"], 1);  // an order stays in its unit
    EXPECT_EQ(shown.body["cabecalho"]["cliente"], "Ana Souza");
    EXPECT_EQ(shown.body["cabecalho"]["forma_pagamento"], "PRAZO");
    EXPECT_EQ(shown.body["cabecalho"]["observacao"], "Revisado");
    EXPECT_DOUBLE_EQ(shown.body["cabecalho"]["subtotal"].get<double>(), 69.00);
    ASSERT_EQ(shown.body["itens"].size(), 2u);
    EXPECT_EQ(shown.body["itens"][0]["produto_id"], kRice);
    EXPECT_DOUBLE_EQ(shown.body["itens"][0]["desconto"].get<double>(), 1.80);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE operacao = 'Pedido editado'"), 1);

    ASSERT_EQ(finalise(id, {{"caixa_terminal_id", nullptr}}).status, 201);
    const auto refused = call("PUT", "/pedidos-venda/" + std::to_string(id), token("admin"),
                              orderBody(json::array({line(kCoffee, 1, 1)}), {{"cliente_id", ana}}));
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body.value("detail", ""),
              "O pedido #" + std::to_string(id) + " está FINALIZADO: reabra-o antes de editar.");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pedido_venda_itens WHERE pedido_id = " + std::to_string(id)), 2);
}

TEST_F(OrdersTest, WhoMaySeeAndChangeAnOrder) {
    const auto id = created(orderBody(json::array({line(kCoffee, 1, 18.90)})));
    const std::string path = "/pedidos-venda/" + std::to_string(id);
    const std::string otherUnit = newUser("GERENTE", 2);
    const auto signedIn = login(otherUnit, kDemoPassword);
    ASSERT_EQ(signedIn.status, 200) << signedIn.text;
    const std::string otherToken = signedIn.body["access_token"];
    const json body = orderBody(json::array({line(kCoffee, 1, 18.90)}));
    const struct {
        const char* name;
        std::string user, method, target;
        json body;
        int status;
    } cases[] = {
        {"a cashier reads it", "caixa", "GET", path, nullptr, 200},
        {"a seller writes one", "vendedor", "POST", "/pedidos-venda", body, 201},
        {"a cashier may not edit", "caixa", "PUT", path, body, 403},
        {"a cashier may not reopen", "caixa", "POST", path + "/reabrir", nullptr, 403},
        {"a stock keeper may not read", "estoquista", "GET", path, nullptr, 403},
        {"another unit's manager does not see it", otherUnit, "GET", path, nullptr, 404},
        {"nor finalises it", otherUnit, "POST", path + "/finalizar", json{{"deposito_id", 1}}, 404},
        {"nor edits it", otherUnit, "PUT", path, body, 404},
        {"nor writes one in unit 1", otherUnit, "POST", "/pedidos-venda", body, 403},
        {"no such order", "admin", "GET", "/pedidos-venda/999999", nullptr, 404},
    };
    for (const auto& c : cases) {
        const std::string tok = c.user == otherUnit ? otherToken : token(c.user);
        const auto answer = call(c.method, c.target, tok, c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
    }
}

}  // namespace
}  // namespace mervana::service::testing
