// The stock count: the sheet of balances per deposit, the posting that brings
// each counted balance to the count by one movement of the difference, a
// count posted twice, a balance that moved between reading and posting,
// refusals that book nothing, unit scope, and the balances still equal to
// the sums of their movements afterwards.

#include "service/tests/support/service_fixture.hpp"

#include <map>
#include <string>
#include <utility>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo data: product n has 20 + (7n + 13d) % 80 units in deposit d, except
// every ninth product, which has 4; every product's minimum is 10. Deposits
// 1 and 2 are Loja Centro's (unit 1), 3 and 4 Loja Shopping's (unit 2).
// Coffee (1): 40 in deposit 1, 53 in deposit 2. Sugar (2): 47 and 60.
// Milk (9): 4. Cheese (10): 23 and 36. Home delivery (50) is a service.
constexpr int kCoffee = 1, kSugar = 2, kMilk = 9, kCheese = 10, kDelivery = 50;

json counted(int product, int deposit, double quantity) {
    return {{"produto_id", product}, {"deposito_id", deposit}, {"quantidade_contada", quantity}};
}
json counted(int product, int deposit, double quantity, double shown) {
    json item = counted(product, deposit, quantity);
    item["saldo_exibido"] = shown;
    return item;
}
json countOf(json items, int unit = 1) {
    return {{"unidade_id", unit}, {"observacao", "Inventário / Conferência"}, {"itens", std::move(items)}};
}

class InventoryTest : public ServiceTest {
protected:
    Answer post(const json& body, const std::string& user = "gerente") const {
        return call("POST", "/inventario/aplicar", token(user), body);
    }
    std::int64_t logLines() { return integer("SELECT COUNT(*) FROM registro_atividades"); }
    // "tipo|quantidade|saldo_apos|origem|observacao" of every count movement
    // of the product in the deposit, oldest first, in thousandths.
    std::string countMovements(int product, int deposit) {
        return text("SELECT COALESCE(GROUP_CONCAT(r, ';'), '') FROM (SELECT tipo || '|' || quantidade || '|' || "
                    "saldo_apos || '|' || origem || '|' || observacao AS r FROM movimentos_estoque "
                    "WHERE origem = 'INVENTARIO' AND produto_id = " + std::to_string(product) +
                    " AND deposito_id = " + std::to_string(deposit) + " ORDER BY id)");
    }
};

TEST_F(InventoryTest, TheSheetHoldsEveryProductOfEachDepositOfTheUnitWithItsBalance) {
    // A product never stocked in deposit 2, one inactive with nothing left,
    // one inactive that still has stock to count down.
    exec("INSERT INTO produtos (id, codigo, nome, estoque_minimo) VALUES (60, 'N0060', 'Produto novo', 2500)");
    exec("INSERT INTO estoque (produto_id, deposito_id, quantidade) VALUES (60, 1, 1500)");
    exec("INSERT INTO movimentos_estoque (produto_id, deposito_id, tipo, quantidade, saldo_apos, origem, criado_em) "
         "VALUES (60, 1, 'ENTRADA', 1500, 1500, 'AJUSTE', '2026-01-01T00:00:00')");
    exec("UPDATE produtos SET ativo = 0 WHERE id IN (3, 4)");
    exec("UPDATE estoque SET quantidade = 0 WHERE produto_id = 3");
    exec("UPDATE estoque SET quantidade = 0 WHERE produto_id = 4 AND deposito_id = 2");

    const auto answer = call("GET", "/inventario?unidade_id=1", token("gerente"));
    ASSERT_EQ(answer.status, 200) << answer.text;
    std::map<std::pair<int, int>, json> rows;
    for (const auto& r : answer.body) rows[{r["deposito_id"].get<int>(), r["id"].get<int>()}] = r;
    // Deposit 1: products 1 to 49 but 3, and the new one; deposit 2 the
    // same without 4, which has nothing left there.
    EXPECT_EQ(answer.body.size(), 49u + 48u);
    EXPECT_EQ(rows.size(), answer.body.size());
    for (const auto& [key, r] : rows) EXPECT_TRUE(key.first == 1 || key.first == 2) << r.dump();

    const struct {
        int deposit, product;
        const char* codigo;
        const char* nome;
        double quantidade, minimo;
    } expected[] = {
        {1, kCoffee, "P0001", "Café torrado 500 g", 40, 10},
        {2, kCoffee, "P0001", "Café torrado 500 g", 53, 10},
        {1, kMilk, "P0009", "Leite integral 1 L", 4, 10},
        {2, kCheese, "P0010", "Queijo muçarela", 36, 10},
        {1, 60, "N0060", "Produto novo", 1.5, 2.5},
        {2, 60, "N0060", "Produto novo", 0, 2.5},
        {1, 4, "P0004", "Feijão carioca 1 kg", 61, 10},
    };
    for (const auto& e : expected) {
        const auto found = rows.find({e.deposit, e.product});
        ASSERT_NE(found, rows.end()) << e.nome << " in deposit " << e.deposit;
        EXPECT_EQ(found->second["codigo"], e.codigo);
        EXPECT_EQ(found->second["nome"], e.nome);
        EXPECT_DOUBLE_EQ(found->second["quantidade"].get<double>(), e.quantidade) << e.nome;
        EXPECT_DOUBLE_EQ(found->second["estoque_minimo"].get<double>(), e.minimo) << e.nome;
    }
    EXPECT_EQ(rows.count({1, kDelivery}), 0u);  // a service holds no stock
    EXPECT_EQ(rows.count({1, 3}), 0u);          // inactive, nothing to count
    EXPECT_EQ(rows.count({2, 4}), 0u);

    // Deposit 1's rows come first, by name within it (rice, product 3, is gone).
    EXPECT_EQ(answer.body[0]["deposito_id"], 1);
    EXPECT_EQ(answer.body[0]["nome"], "Alface crespa");
    EXPECT_EQ(answer.body[1]["nome"], "Açúcar cristal 1 kg");
    EXPECT_EQ(answer.body[answer.body.size() - 1]["deposito_id"], 2);

    // A deactivated deposit is not counted.
    exec("UPDATE depositos SET ativo = 0 WHERE id = 2");
    EXPECT_EQ(call("GET", "/inventario?unidade_id=1", token("gerente")).body.size(), 49u);
}

TEST_F(InventoryTest, ACountBooksOneMovementOfTheDifferencePerProductAndTheSameCountAgainChangesNothing) {
    // Coffee up from 40 to 42.5, milk down from 4 to 1, cheese counted as it
    // is, sugar to nothing at all; coffee in deposit 2 down from 53 to 50.
    const json body = countOf(json::array({counted(kCoffee, 1, 42.5, 40), counted(kMilk, 1, 1, 4),
                                           counted(kCheese, 1, 23, 23), counted(kSugar, 1, 0, 47),
                                           counted(kCoffee, 2, 50)}));
    const auto movements = movementCount();
    const auto lines = logLines();
    const auto first = post(body);
    ASSERT_EQ(first.status, 200) << first.text;
    EXPECT_EQ(first.body["quantidade_alterada"], 4);
    EXPECT_EQ(first.body["produtos_movimentados"], json::array());
    EXPECT_EQ(movementCount(), movements + 4);
    EXPECT_EQ(logLines(), lines + 1);

    EXPECT_EQ(stock(kCoffee, 1), 42500);
    EXPECT_EQ(stock(kMilk, 1), 1000);
    EXPECT_EQ(stock(kCheese, 1), 23000);
    EXPECT_EQ(stock(kSugar, 1), 0);
    EXPECT_EQ(stock(kCoffee, 2), 50000);
    EXPECT_EQ(countMovements(kCoffee, 1), "ENTRADA|2500|42500|INVENTARIO|Inventário / Conferência");
    EXPECT_EQ(countMovements(kMilk, 1), "SAIDA|3000|1000|INVENTARIO|Inventário / Conferência");
    EXPECT_EQ(countMovements(kCheese, 1), "");
    EXPECT_EQ(countMovements(kSugar, 1), "SAIDA|47000|0|INVENTARIO|Inventário / Conferência");
    EXPECT_EQ(countMovements(kCoffee, 2), "SAIDA|3000|50000|INVENTARIO|Inventário / Conferência");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM movimentos_estoque WHERE origem = 'INVENTARIO' AND usuario_id = "
                      "(SELECT id FROM usuarios WHERE usuario = 'gerente')"),
              4);
    EXPECT_EQ(text("SELECT modulo || '|' || operacao || '|' || unidade_id || '|' || descricao FROM registro_atividades "
                   "ORDER BY id DESC LIMIT 1"),
              "Estoque|Inventário aplicado|1|4 item(ns) ajustado(s) pela contagem de 5 item(ns): "
              "Inventário / Conferência");

    // The same request again, its shown balances now out of date: every
    // balance already is its count, so nothing moves and nothing is reported.
    const auto again = post(body);
    ASSERT_EQ(again.status, 200) << again.text;
    EXPECT_EQ(again.body["quantidade_alterada"], 0);
    EXPECT_EQ(again.body["produtos_movimentados"], json::array());
    EXPECT_EQ(movementCount(), movements + 4);
    EXPECT_EQ(stock(kCoffee, 1), 42500);
    EXPECT_EQ(stock(kMilk, 1), 1000);
    EXPECT_EQ(balancesOffTheirMovements(), 0);
}

TEST_F(InventoryTest, ABalanceThatMovedSinceTheSheetWasReadIsReportedAndLeftForANewCount) {
    const auto sheet = call("GET", "/inventario?unidade_id=1", token("gerente"));
    ASSERT_EQ(sheet.status, 200);
    // A sale of 2 coffees from deposit 1 while the shelves are being counted.
    const json sale = {{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"deposito_id", 1},
                       {"itens", json::array({{{"produto_id", kCoffee}, {"quantidade", 2}}})}};
    ASSERT_EQ(call("POST", "/vendas", token("caixa"), sale).status, 201);
    ASSERT_EQ(stock(kCoffee, 1), 38000);

    const auto movements = movementCount();
    const auto answer = post(countOf(json::array({counted(kCoffee, 1, 45, 40), counted(kMilk, 1, 2, 4)})));
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(answer.body["quantidade_alterada"], 1);  // milk only
    EXPECT_EQ(answer.body["produtos_movimentados"],
              json::parse(R"([{"produto_id": 1, "deposito_id": 1, "codigo": "P0001", "nome": "Café torrado 500 g",
                               "deposito_nome": "Depósito principal", "saldo_exibido": 40, "saldo_atual": 38,
                               "quantidade_contada": 45}])"));
    EXPECT_EQ(stock(kCoffee, 1), 38000);
    EXPECT_EQ(stock(kMilk, 1), 2000);
    EXPECT_EQ(movementCount(), movements + 1);
    EXPECT_EQ(text("SELECT descricao FROM registro_atividades ORDER BY id DESC LIMIT 1"),
              "1 item(ns) ajustado(s) pela contagem de 2 item(ns); 1 com saldo alterado desde a leitura, a contar de "
              "novo: Inventário / Conferência");

    // Counted again against the balance now shown, it applies; so does a
    // count sent without a shown balance.
    const auto recount = post(countOf(json::array({counted(kCoffee, 1, 37, 38)})));
    ASSERT_EQ(recount.status, 200) << recount.text;
    EXPECT_EQ(recount.body["quantidade_alterada"], 1);
    EXPECT_EQ(stock(kCoffee, 1), 37000);
    EXPECT_EQ(countMovements(kCoffee, 1), "SAIDA|1000|37000|INVENTARIO|Inventário / Conferência");
    ASSERT_EQ(post(countOf(json::array({counted(kCoffee, 1, 36.25)}))).status, 200);
    EXPECT_EQ(stock(kCoffee, 1), 36250);
    EXPECT_EQ(balancesOffTheirMovements(), 0);
}

TEST_F(InventoryTest, ARefusedCountBooksNothingAtAll) {
    json tooMany = json::array();
    for (int i = 0; i < 20001; ++i) tooMany.push_back(counted(kCoffee, 1, 1));
    const std::string tooLong(201, 'x');
    exec("INSERT INTO depositos (id, unidade_id, nome, ativo) VALUES (5, 1, 'Depósito fechado', 0)");
    const struct {
        const char* name;
        json body;
        const char* detail;
    } refused[] = {
        {"no items", countOf(json::array()), "Informe ao menos um item contado."},
        {"items not a list", countOf(json::object()), "Informe os itens contados."},
        {"more than 20,000 items", countOf(tooMany), "Um inventário aceita no máximo 20000 itens por vez."},
        {"an item not an object", countOf(json::array({counted(kMilk, 1, 2), 7})), "Cada item deve ser um objeto (item 2)."},
        {"negative count", countOf(json::array({counted(kMilk, 1, 2), counted(kCoffee, 1, -1)})),
         "A quantidade contada não pode ser negativa (item 2)."},
        {"no count", countOf(json::array({{{"produto_id", kCoffee}, {"deposito_id", 1}}})),
         "Informe a quantidade contada (item 1)."},
        {"count above a million", countOf(json::array({counted(kCoffee, 1, 1000000.001)})),
         "A quantidade contada deve ser de no máximo 1.000.000 (item 1)."},
        {"shown balance out of bounds", countOf(json::array({counted(kCoffee, 1, 1, -1000001)})),
         "O saldo exibido deve estar entre -1.000.000 e 1.000.000 (item 1)."},
        {"the same product twice", countOf(json::array({counted(kCoffee, 1, 41), counted(kCoffee, 1, 42)})),
         "O produto 1 aparece mais de uma vez no mesmo depósito."},
        {"deposit of the other unit", countOf(json::array({counted(kMilk, 1, 2), counted(kCoffee, 3, 1)})),
         "O depósito informado não pertence a esta unidade."},
        {"unknown deposit", countOf(json::array({counted(kCoffee, 99, 1)})),
         "O depósito informado não pertence a esta unidade."},
        {"deactivated deposit", countOf(json::array({counted(kCoffee, 5, 1)})), "O depósito Depósito fechado está desativado."},
        {"unknown product", countOf(json::array({counted(kMilk, 1, 2), counted(999, 1, 1)})), "Produto 999 não encontrado."},
        {"a service", countOf(json::array({counted(kMilk, 1, 2), counted(kDelivery, 1, 1)})),
         "O cadastro Entrega em domicílio é um serviço; serviços não movimentam estoque."},
        {"note of 201 characters", [&] { json b = countOf(json::array({counted(kMilk, 1, 2)})); b["observacao"] = tooLong; return b; }(),
         "A observação deve ter no máximo 200 caracteres."},
    };
    const auto movements = movementCount();
    const auto lines = logLines();
    for (const auto& c : refused) {
        const auto answer = post(c.body);
        EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    // Milk, counted first in several of them, kept its balance: a count is
    // booked whole or not at all.
    EXPECT_EQ(stock(kMilk, 1), 4000);
    EXPECT_EQ(stock(kCoffee, 1), 40000);
    EXPECT_EQ(movementCount(), movements);
    EXPECT_EQ(logLines(), lines);
}

TEST_F(InventoryTest, AUserCountsOnlyTheirOwnUnitsWithTheRightToAdjust) {
    // The stock keeper serves Loja Shopping (unit 2) only; the cashier views
    // products but may not adjust; finance does not view products at all.
    const auto movements = movementCount();
    const struct {
        const char* name;
        const char* user;
        const char* method;
        const char* target;
        json body;
        int status;
    } cases[] = {
        {"other unit's sheet", "estoquista", "GET", "/inventario?unidade_id=1", nullptr, 403},
        {"other unit's count", "estoquista", "POST", "/inventario/aplicar", countOf(json::array({counted(kCoffee, 1, 1)})), 403},
        {"other unit's deposit under its own unit", "estoquista", "POST", "/inventario/aplicar",
         countOf(json::array({counted(kCoffee, 1, 1)}), 2), 422},
        {"count without the right to adjust", "caixa", "POST", "/inventario/aplicar",
         countOf(json::array({counted(kCoffee, 1, 1)})), 403},
        {"sheet without the right to view products", "financeiro", "GET", "/inventario?unidade_id=1", nullptr, 403},
        {"no session", "", "POST", "/inventario/aplicar", countOf(json::array({counted(kCoffee, 1, 1)})), 401},
        {"no unit", "gerente", "GET", "/inventario", nullptr, 400},
    };
    for (const auto& c : cases) {
        const auto answer = call(c.method, c.target, *c.user ? token(c.user) : std::string(), c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
    }
    EXPECT_EQ(movementCount(), movements);
    EXPECT_EQ(stock(kCoffee, 1), 40000);

    // Its own unit, the same requests pass: coffee in deposit 3 from 66 to 60.
    const auto own = call("GET", "/inventario?unidade_id=2", token("estoquista"));
    ASSERT_EQ(own.status, 200);
    EXPECT_EQ(own.body.size(), 49u * 2);
    const auto answer = post(countOf(json::array({counted(kCoffee, 3, 60, 66)}), 2), "estoquista");
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(stock(kCoffee, 3), 60000);
}

TEST_F(InventoryTest, CountsOfOneProductPostedAtOnceEndAtTheCount) {
    // Two tills post the same count of milk (4 to 7) at the same moment: one
    // books the entry of 3, the other finds the balance already counted.
    const auto answers = together(2, [&] { return post(countOf(json::array({counted(kMilk, 1, 7, 4)}))); });
    int changed = 0;
    for (const auto& a : answers) {
        ASSERT_EQ(a.status, 200) << a.text;
        EXPECT_EQ(a.body["produtos_movimentados"], json::array());
        changed += a.body["quantidade_alterada"].get<int>();
    }
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(stock(kMilk, 1), 7000);
    EXPECT_EQ(countMovements(kMilk, 1), "ENTRADA|3000|7000|INVENTARIO|Inventário / Conferência");
    EXPECT_EQ(balancesOffTheirMovements(), 0);
}

}  // namespace
}  // namespace mervana::service::testing
