// Stock movements and adjustments: what an adjustment refuses and books, the
// filters of the movement list, the origins, unit scope, the balance always
// equal to the sum of the movements, and adjustments arriving together.

#include "service/tests/support/service_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo data: product n has 20 + (7n + 13d) % 80 units in deposit d, except
// every ninth product, which has 4. Deposits 1 ("Depósito principal") and 2
// ("Prateleira da loja") are Loja Centro's (unit 1), 3 and 4 Loja Shopping's.
// Coffee (1): 40 and 53 in unit 1, 66 and 79 in unit 2. Milk (9): 4 each.
// Cheese (10) by the kilo. Home delivery (50) is a service.
constexpr int kCoffee = 1, kMilk = 9, kCheese = 10, kDelivery = 50;

// The unit is worked out from the deposit argument before extra is applied: deposits 1 and 2 give
// unit 1, higher numbers unit 2. A deposito_id passed in extra therefore leaves unidade_id as it
// was, which is how a case can send unit 1 together with deposit 3 of the other unit.
json adjustment(int deposit, int product, double quantity, const char* type, json extra = json::object()) {
    json body = {{"unidade_id", deposit <= 2 ? 1 : 2},
                 {"deposito_id", deposit},
                 {"produto_id", product},
                 {"quantidade", quantity},
                 {"tipo", type},
                 {"observacao", "Ajuste manual de estoque"}};
    // merge_patch overwrites the fields that extra names and removes those it sets to null, so a
    // quantidade of nullptr sends a body with no quantity at all, not one holding null.
    body.merge_patch(extra);
    return body;
}

// Wraps the two stock endpoints so that a test supplies just a body or a query. Requests go out as
// gerente unless a user is named; that account works in both units, since the tests adjust
// deposits 1 to 4 with it.
class StockTest : public ServiceTest {
protected:
    Answer adjust(const json& body, const std::string& user = "gerente") const {
        return call("POST", "/estoque/ajuste", token(user), body);
    }
    // The query is appended as it stands, so callers must percent-encode accents, spaces and
    // percent signs themselves.
    Answer movementList(const std::string& query, const std::string& user = "gerente") const {
        return call("GET", "/estoque-v28/movimentos?" + query, token(user));
    }
};

TEST_F(StockTest, AnAdjustmentIsRefusedForEachInvalidFieldAndBooksNothing) {
    // One character over the limit. The next test books a note of exactly 200, so together they
    // pin the limit from both sides.
    const std::string tooLong(201, 'x');
    // Each case spoils one field of an otherwise valid body, so a refusal can be put down to that
    // field. 0.0004 is above zero but rounds to 0 thousandths, hence the message for zero; 4.001
    // is one thousandth more than the milk in deposit 1. An empty detail means that only the
    // status is checked.
    const struct {
        const char* name;
        json body;
        int status;
        const char* detail;
    } refused[] = {
        {"zero quantity", adjustment(1, kCoffee, 0, "ENTRADA"), 422, "A quantidade deve ser maior que zero."},
        {"negative quantity", adjustment(1, kCoffee, -2, "SAIDA"), 422, "A quantidade deve ser maior que zero."},
        {"less than a thousandth", adjustment(1, kCoffee, 0.0004, "ENTRADA"), 422, "A quantidade deve ser maior que zero."},
        {"no quantity", adjustment(1, kCoffee, 1, "ENTRADA", {{"quantidade", nullptr}}), 422, "Informe a quantidade."},
        {"quantity as text", adjustment(1, kCoffee, 1, "ENTRADA", {{"quantidade", "1"}}), 422, ""},
        {"above a million", adjustment(1, kCoffee, 1000000.001, "ENTRADA"), 422,
         "O campo quantidade deve ser de no máximo 1.000.000."},
        {"unknown type", adjustment(1, kCoffee, 1, "AJUSTE"), 422, "Tipo de ajuste inválido: use ENTRADA ou SAIDA."},
        {"type in lower case", adjustment(1, kCoffee, 1, "entrada"), 422, "Tipo de ajuste inválido: use ENTRADA ou SAIDA."},
        {"no type", adjustment(1, kCoffee, 1, "ENTRADA", {{"tipo", nullptr}}), 422, ""},
        {"deposit of the other unit", adjustment(1, kCoffee, 1, "ENTRADA", {{"deposito_id", 3}}), 422,
         "O depósito informado não pertence a esta unidade."},
        {"unknown deposit", adjustment(1, kCoffee, 1, "ENTRADA", {{"deposito_id", 99}}), 422,
         "O depósito informado não pertence a esta unidade."},
        {"no deposit", adjustment(1, kCoffee, 1, "ENTRADA", {{"deposito_id", nullptr}}), 422, ""},
        {"unknown product", adjustment(1, 999, 1, "ENTRADA"), 422, "Produto não encontrado."},
        {"a service", adjustment(1, kDelivery, 1, "ENTRADA"), 422,
         "O cadastro Entrega em domicílio é um serviço; serviços não movimentam estoque."},
        {"note of 201 characters", adjustment(1, kCoffee, 1, "ENTRADA", {{"observacao", tooLong}}), 422,
         "A observação deve ter no máximo 200 caracteres."},
        {"exit above the balance", adjustment(1, kMilk, 4.001, "SAIDA"), 409,
         "Estoque insuficiente de Leite integral 1 L em Depósito principal: disponível 4.000."},
    };
    // Taken before the loop and compared after it, so the check holds however many movements and
    // log lines the demo data starts with.
    const auto movements = movementCount();
    const auto logLines = integer("SELECT COUNT(*) FROM registro_atividades");
    for (const auto& c : refused) {
        const auto answer = adjust(c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        if (*c.detail) {
            EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
        }
    }
    EXPECT_EQ(movementCount(), movements);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades"), logLines);
    // Coffee in deposit 1 starts at 20 + (7 + 13) % 80 = 40 and milk, a ninth product, at 4.
    // Balances are kept in thousandths, so 40000 and 4000 show that no refused case moved them.
    EXPECT_EQ(stock(kCoffee, 1), 40000);
    EXPECT_EQ(stock(kMilk, 1), 4000);

    // Deposit 2 does belong to unit 1, so this refusal comes from ativo = 0 and not from
    // ownership. The step stands last because it changes the deposit for the rest of the test.
    exec("UPDATE depositos SET ativo = 0 WHERE id = 2");
    const auto closed = adjust(adjustment(2, kCoffee, 1, "ENTRADA"));
    EXPECT_EQ(closed.status, 422);
    EXPECT_EQ(closed.body["detail"], "O depósito Prateleira da loja está desativado.");
}

TEST_F(StockTest, AnAdjustmentBooksOneMovementWithItsReasonAndALogLine) {
    const std::string longest(200, 'e');  // 200 characters, the most a note takes
    // Each case has a product and deposit of its own, so no balance depends on an earlier case.
    // Cheese in deposit 2 starts at 20 + (70 + 26) % 80 = 36 and ends at 38.5. Coffee in deposit 3
    // starts at 66; 1.2344 is booked as 1.234, which leaves 64.766.
    const struct {
        const char* name;
        json body;
        int product, deposit;
        std::int64_t balance;  // in thousandths, after
        const char* type;
        double quantity;
    } accepted[] = {
        {"entry of a fraction", adjustment(2, kCheese, 2.5, "ENTRADA"), kCheese, 2, 38500, "ENTRADA", 2.5},
        {"exit of the whole balance", adjustment(1, kMilk, 4, "SAIDA"), kMilk, 1, 0, "SAIDA", 4},
        {"rounded to the thousandth", adjustment(3, kCoffee, 1.2344, "SAIDA", {{"observacao", longest}}), kCoffee, 3, 64766,
         "SAIDA", 1.234},
    };
    for (const auto& c : accepted) {
        const auto answer = adjust(c.body);
        ASSERT_EQ(answer.status, 201) << c.name << ": " << answer.text;
        EXPECT_EQ(stock(c.product, c.deposit), c.balance) << c.name;
        EXPECT_EQ(answer.body["tipo"], c.type) << c.name;
        EXPECT_DOUBLE_EQ(answer.body["quantidade"].get<double>(), c.quantity) << c.name;
        EXPECT_DOUBLE_EQ(answer.body["saldo_apos"].get<double>(), c.balance / 1000.0) << c.name;
        const std::string id = answer.body["id"].dump();
        // Joining the columns compares the whole stored row at once, and a NULL in one of them
        // would turn the entire text into NULL and fail. The table holds thousandths while the
        // answer holds decimals, so 1.234 must be stored as 1234; llround keeps a floating-point
        // product just under the whole number from being cut down.
        EXPECT_EQ(text("SELECT origem || '|' || tipo || '|' || quantidade || '|' || saldo_apos || '|' || observacao "
                       "FROM movimentos_estoque WHERE id = " + id),
                  std::string("AJUSTE|") + c.type + "|" + std::to_string(std::llround(c.quantity * 1000)) + "|" +
                      std::to_string(c.balance) + "|" + c.body["observacao"].get<std::string>())
            << c.name;
        // The log line's codigo holds the movement's id, which ties it to this adjustment. A count
        // of 1 rules out a missing line as well as a double one.
        EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE modulo = 'Estoque' AND codigo = '" + id + "'"), 1)
            << c.name;
    }
    // The oldest stock line belongs to the first case, the cheese entry. Its quantities are
    // written with three decimals and a point, and the request's note follows the colon.
    EXPECT_EQ(text("SELECT descricao FROM registro_atividades WHERE modulo = 'Estoque' ORDER BY id LIMIT 1"),
              "Entrada de 2.500 de Queijo muçarela em Prateleira da loja, saldo 38.500: Ajuste manual de estoque");
}

TEST_F(StockTest, TheMovementListFollowsEachFilterNewestFirst) {
    // Three adjustments at known moments: coffee in at the last second of the
    // shop's 5 March, cheese out at its first of the 6th (São Paulo, UTC-3) in
    // unit 1, coffee in at the other unit.
    const auto in = adjust(adjustment(1, kCoffee, 3, "ENTRADA"));
    const auto out = adjust(adjustment(2, kCheese, 0.25, "SAIDA"));
    const auto other = adjust(adjustment(3, kCoffee, 5, "ENTRADA"));
    ASSERT_EQ(in.status, 201);
    ASSERT_EQ(out.status, 201);
    ASSERT_EQ(other.status, 201);
    // The moments are written straight into the table after booking, in UTC. The shop's 6 March
    // starts at 03:00:00 UTC, so these two rows lie one second apart on either side of a day's
    // edge and show whether data_ini and data_fim are read as the shop's days or as UTC days.
    exec("UPDATE movimentos_estoque SET criado_em = '2026-03-06T02:59:59' WHERE id = " + in.body["id"].dump());
    exec("UPDATE movimentos_estoque SET criado_em = '2026-03-06T03:00:00' WHERE id = " + out.body["id"].dump());
    exec("UPDATE movimentos_estoque SET criado_em = '2026-03-06T10:00:00' WHERE id = " + other.body["id"].dump());
    // The demo's opening stock and past sales, before all of them.
    exec("UPDATE movimentos_estoque SET criado_em = '2026-01-01T08:00:00' WHERE origem <> 'AJUSTE'");

    // Keeps the order of the answer, so comparing with an expected list checks the newest-first
    // order as well as the rows chosen.
    const auto ids = [](const Answer& a) {
        std::vector<std::int64_t> out;
        for (const auto& m : a.body) out.push_back(m["id"].get<std::int64_t>());
        return out;
    };
    const std::int64_t coffeeIn = in.body["id"], cheeseOut = out.body["id"];
    // An empty data_ini or data_fim counts as no limit. The demo rows of unit 1 come to 49 * 2 +
    // 16 * 2 = 130; up to the 5th the coffee entry joins them, 131, and with no dates the cheese
    // exit does too, 132. A count of 0 is a real expectation that nothing matches.
    const struct {
        const char* query;
        std::vector<std::int64_t> expected;  // empty: checked by count below
        std::size_t count;
    } cases[] = {
        {"unidade_id=1&tipo=TODOS&origem=AJUSTE", {cheeseOut, coffeeIn}, 2},
        {"unidade_id=1&tipo=SAIDA&origem=AJUSTE", {cheeseOut}, 1},
        {"unidade_id=1&tipo=ENTRADA&origem=AJUSTE", {coffeeIn}, 1},
        {"unidade_id=1&tipo=TODOS&origem=AJUSTE&deposito_id=1", {coffeeIn}, 1},
        {"unidade_id=1&tipo=TODOS&origem=TODAS&data_ini=2026-03-06&data_fim=", {cheeseOut}, 1},
        {"unidade_id=1&tipo=TODOS&origem=TODAS&data_ini=&data_fim=2026-03-05", {}, 131},
        {"unidade_id=1&tipo=TODOS&origem=TODAS&data_ini=2026-03-05&data_fim=2026-03-05", {coffeeIn}, 1},
        {"unidade_id=1&tipo=TODOS&origem=TODAS&data_ini=2026-03-07", {}, 0},
        // Opening stock of 49 products in 2 deposits, 16 past sales of two
        // lines each, then the two adjustments.
        {"unidade_id=1&tipo=TODOS&origem=TODAS", {}, 132},
        {"unidade_id=1&tipo=TODOS&origem=TODAS&limite=2", {cheeseOut, coffeeIn}, 2},
        {"unidade_id=1&tipo=TODOS&origem=ESTOQUE_INICIAL&deposito_id=2", {}, 49},
        {"unidade_id=1&tipo=TODOS&origem=VENDA", {}, 32},
        {"unidade_id=1&tipo=SAIDA&origem=TODAS&deposito_id=2", {cheeseOut}, 1},
        // Cheese: opening stock in both deposits, two past sales, the adjustment.
        {"unidade_id=1&busca=mu%C3%A7arela", {}, 5},
        {"unidade_id=1&busca=p0010", {}, 5},
        {"unidade_id=1&busca=%20%20QUEIJO%20", {}, 5},
        {"unidade_id=1&busca=100%25", {}, 0},
        {"unidade_id=1&busca=7891000000010", {}, 5},
        {"unidade_id=2&tipo=TODOS&origem=AJUSTE", {other.body["id"].get<std::int64_t>()}, 1},
    };
    // The searches ignore letter case (p0010 finds P0010) and outer spaces. The percent sign
    // decoded from 100%25 must be matched as an ordinary character: as a LIKE wildcard, 100% would
    // also find 7891000000010, the number that leads to the cheese, because it contains 100.
    for (const auto& c : cases) {
        const auto answer = movementList(c.query);
        ASSERT_EQ(answer.status, 200) << c.query << ": " << answer.text;
        EXPECT_EQ(answer.body.size(), c.count) << c.query;
        if (!c.expected.empty()) {
            EXPECT_EQ(ids(answer), c.expected) << c.query;
        }
        // A right count could still come from the wrong rows, so the product searches also check
        // the name on each row returned.
        if (std::string(c.query).find("busca") != std::string::npos) {
            for (const auto& m : answer.body) EXPECT_EQ(m["produto"], "Queijo muçarela") << c.query;
        }
    }

    // The search covers the origin as well as the product: the unit's two
    // adjustments, the opening stock of 49 products in 2 deposits, and the
    // cheese's movements plus the coffee's adjustment for "queijo" or "ajuste".
    const struct {
        const char* query;
        std::vector<std::int64_t> expected;
        std::size_t count;
    } byOrigin[] = {
        {"unidade_id=1&busca=ajuste", {cheeseOut, coffeeIn}, 2},
        {"unidade_id=1&busca=%20Ajuste&deposito_id=1", {coffeeIn}, 1},
        {"unidade_id=1&busca=ajuste&tipo=SAIDA&origem=TODAS", {cheeseOut}, 1},
        {"unidade_id=1&busca=inicial", {}, 98},
        {"unidade_id=1&busca=inicial&origem=AJUSTE", {}, 0},
        {"unidade_id=2&busca=ajuste", {other.body["id"].get<std::int64_t>()}, 1},
    };
    // The search narrows the other filters and does not replace them: inicial matches the opening
    // stock, yet together with origem=AJUSTE nothing satisfies both and the list is empty.
    for (const auto& c : byOrigin) {
        const auto answer = movementList(c.query);
        ASSERT_EQ(answer.status, 200) << c.query << ": " << answer.text;
        EXPECT_EQ(answer.body.size(), c.count) << c.query;
        if (!c.expected.empty()) {
            EXPECT_EQ(ids(answer), c.expected) << c.query;
        }
    }
    // Confirms that the 98 rows were found through their origin and not through some product whose
    // name holds the same word.
    const auto inicial = movementList("unidade_id=1&busca=inicial");
    for (const auto& m : inicial.body) EXPECT_EQ(m["origem"], "ESTOQUE_INICIAL");

    // The cheese exit is the one row this filter leaves. at(0) throws on an empty list, so a
    // missing row fails the test instead of reading past the end. The balance is 36 - 0.25 =
    // 35.75.
    const auto row = movementList("unidade_id=1&tipo=SAIDA&origem=AJUSTE").body.at(0);
    // The list filters by the shop's days but returns the moment as stored, in UTC.
    EXPECT_EQ(row["criado_em"], "2026-03-06T03:00:00");
    EXPECT_EQ(row["produto"], "Queijo muçarela");
    EXPECT_EQ(row["codigo"], "P0010");
    EXPECT_EQ(row["tipo"], "SAIDA");
    EXPECT_DOUBLE_EQ(row["quantidade"].get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(row["saldo_apos"].get<double>(), 35.75);
    EXPECT_EQ(row["origem"], "AJUSTE");
    EXPECT_EQ(row["deposito_nome"], "Prateleira da loja");
    EXPECT_EQ(row["usuario"], "Gabriela Martins");
    EXPECT_TRUE(row["referencia_id"].is_null());

    // A sale's movement names the sale.
    const auto sale = call("POST", "/vendas", token("caixa"),
                           {{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"deposito_id", 2},
                            {"itens", json::array({{{"produto_id", kCoffee}, {"quantidade", 2}}})}});
    ASSERT_EQ(sale.status, 201) << sale.text;
    // The demo's past sales all left from deposit 1, so deposit 2 shows just the sale made here.
    // Coffee there goes from 53 to 51.
    const auto sold = movementList("unidade_id=1&origem=VENDA&deposito_id=2");
    ASSERT_EQ(sold.body.size(), 1u);
    EXPECT_EQ(sold.body[0]["referencia_id"], sale.body["venda_id"]);
    EXPECT_DOUBLE_EQ(sold.body[0]["saldo_apos"].get<double>(), 51);
    // The demo's past sales name theirs too: the newest one of Loja Centro,
    // sale 1, sold one coffee and one feijão from the first deposit.
    const auto past = movementList("unidade_id=1&origem=VENDA&deposito_id=1&limite=2");
    // A sale books one movement per line, so the newest sale's two products fill the limit of 2
    // and both rows must refer to the same sale.
    ASSERT_EQ(past.body.size(), 2u);
    for (const auto& m : past.body) EXPECT_EQ(m["referencia_id"], 1);
}

// The statuses follow a rule: 400 for a parameter that is missing or cannot be read, 422 for a
// readable one that breaks a rule of the data, such as a deposit of the other unit. 2026-02-30 has
// the right form but is no real day, so checking the pattern alone would let it through.
TEST_F(StockTest, AMalformedFilterIsRefusedSayingWhich) {
    const struct {
        const char* query;
        int status;
        const char* detail;
    } refused[] = {
        {"unidade_id=1&tipo=AJUSTE", 400, "O parâmetro tipo deve ser ENTRADA, SAIDA ou TODOS."},
        {"unidade_id=1&data_ini=05/03/2026", 400, "O parâmetro data_ini deve ser uma data no formato AAAA-MM-DD."},
        {"unidade_id=1&data_fim=2026-02-30", 400, "O parâmetro data_fim deve ser uma data no formato AAAA-MM-DD."},
        {"unidade_id=1&deposito_id=3", 422, "O depósito informado não pertence a esta unidade."},
        {"unidade_id=1&deposito_id=x", 400, "O parâmetro deposito_id deve ser um número inteiro."},
        {"unidade_id=1&limite=x", 400, "O parâmetro limite deve ser um número inteiro."},
        {"tipo=TODOS", 400, "Informe a unidade (unidade_id)."},
    };
    for (const auto& c : refused) {
        const auto answer = movementList(c.query);
        EXPECT_EQ(answer.status, c.status) << c.query << ": " << answer.text;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.query;
    }
}

// The nine booked names are offered even where the unit has no movement of that origin. The row
// added for unit 2 has quantity 0 and the 79 units coffee already has in deposit 4, so it brings
// in a new origin without disturbing the balance.
TEST_F(StockTest, OriginsAreTheBookedNamesPlusOnesFoundInTheUnit) {
    const json booked = {"AJUSTE",   "CANCELAMENTO_VENDA", "COMPRA", "DEVOLUCAO", "ESTOQUE_INICIAL",
                         "INVENTARIO", "PEDIDO",           "TRANSFERENCIA", "VENDA"};
    // A movement an older version booked under a name of its own, in unit 2.
    exec("INSERT INTO movimentos_estoque (produto_id, deposito_id, tipo, quantidade, saldo_apos, origem, criado_em) "
         "VALUES (1, 4, 'ENTRADA', 0, 79000, 'IMPORTACAO', '2026-01-01T00:00:00')");
    // Unit 1 must not see IMPORTACAO, which exists only in unit 2. Arrays compare in order, so the
    // second check also requires the extra name to be sorted in among the others and not added at
    // the end.
    const auto one = call("GET", "/estoque-v28/origens?unidade_id=1", token("gerente"));
    ASSERT_EQ(one.status, 200) << one.text;
    EXPECT_EQ(one.body, booked);
    const auto two = call("GET", "/estoque-v28/origens?unidade_id=2", token("gerente"));
    ASSERT_EQ(two.status, 200) << two.text;
    EXPECT_EQ(two.body, json({"AJUSTE", "CANCELAMENTO_VENDA", "COMPRA", "DEVOLUCAO", "ESTOQUE_INICIAL", "IMPORTACAO",
                              "INVENTARIO", "PEDIDO", "TRANSFERENCIA", "VENDA"}));
}

TEST_F(StockTest, AUserWithoutTheUnitNeitherReadsNorChangesItsStock) {
    // The stock keeper serves Loja Shopping (unit 2) only; the cashier views
    // products but may not adjust; finance does not view products at all.
    const auto movements = movementCount();
    // The two 422 cases name the stock keeper's own unit, so they pass the unit check and are
    // stopped by the deposit, which belongs to unit 1. Without that second check, a user could
    // reach another unit's stock by sending their own unidade_id.
    const struct {
        const char* name;
        const char* user;
        const char* method;
        const char* target;
        json body;
        int status;
    } cases[] = {
        {"other unit's movements", "estoquista", "GET", "/estoque-v28/movimentos?unidade_id=1", nullptr, 403},
        {"other unit's origins", "estoquista", "GET", "/estoque-v28/origens?unidade_id=1", nullptr, 403},
        {"other unit's adjustment", "estoquista", "POST", "/estoque/ajuste", adjustment(1, kCoffee, 1, "ENTRADA"), 403},
        {"other unit's deposit under its own unit", "estoquista", "POST", "/estoque/ajuste",
         adjustment(1, kCoffee, 1, "ENTRADA", {{"unidade_id", 2}}), 422},
        {"other unit's deposit in the list", "estoquista", "GET", "/estoque-v28/movimentos?unidade_id=2&deposito_id=1",
         nullptr, 422},
        {"adjustment without the permission", "caixa", "POST", "/estoque/ajuste", adjustment(1, kCoffee, 1, "ENTRADA"), 403},
        {"list without the permission", "financeiro", "GET", "/estoque-v28/movimentos?unidade_id=1", nullptr, 403},
        {"no session", "", "GET", "/estoque-v28/movimentos?unidade_id=1", nullptr, 401},
    };
    for (const auto& c : cases) {
        // An empty user name stands for no session: the request goes out with an empty token, and
        // 401 is expected before any question of units or permissions.
        const auto answer = call(c.method, c.target, *c.user ? token(c.user) : std::string(), c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
    }
    EXPECT_EQ(movementCount(), movements);
    EXPECT_EQ(stock(kCoffee, 1), 40000);

    // Its own unit, the same requests pass.
    EXPECT_EQ(call("GET", "/estoque-v28/movimentos?unidade_id=2", token("estoquista")).status, 200);
    EXPECT_EQ(call("GET", "/estoque-v28/origens?unidade_id=2", token("estoquista")).status, 200);
    // The same account succeeds in its own unit, which shows that the refusals above come from the
    // unit and not from the account. Coffee in deposit 3 goes from 66 to 67.
    EXPECT_EQ(adjust(adjustment(3, kCoffee, 1, "ENTRADA"), "estoquista").status, 201);
    EXPECT_EQ(stock(kCoffee, 3), 67000);
}

// For each product, the unit's balance in the product list against the sum
// of its movements (in minus out) in the unit's deposits, read straight
// from the table.
void expectBalancesAreMovementSums(const Answer& list, std::map<std::int64_t, std::int64_t> sums, int unit) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller still
    // goes on to the other unit. The 50 products include the service.
    ASSERT_EQ(list.status, 200) << list.text;
    ASSERT_EQ(list.body.size(), 50u);
    for (const auto& p : list.body) {
        const std::int64_t id = p["id"];
        // sums[id] gives 0 for a product with no movements, so a service such as home delivery
        // must show a balance of 0. That lookup may insert, which is why the map is taken by
        // value. Rounding to whole thousandths avoids comparing decimals.
        EXPECT_EQ(std::llround(p["estoque_nuvem"].get<double>() * 1000), sums[id]) << "unit " << unit << ", product " << id;
    }
}

// Holds the product list's balances against totals worked out separately from the movement table,
// so a balance changed without its movement, or the reverse, shows up as a difference.
class StockInvariantTest : public StockTest {
protected:
    // Adds ENTRADA quantities and subtracts those of any other type, in thousandths, over all
    // deposits of the unit. Products without movements are absent from the map.
    std::map<std::int64_t, std::int64_t> movementSums(int unit) {
        std::map<std::int64_t, std::int64_t> sums;
        auto db = db_->connect();
        SQLite::Statement q(*db,
                            "SELECT m.produto_id, SUM(CASE m.tipo WHEN 'ENTRADA' THEN m.quantidade ELSE -m.quantidade END) "
                            "FROM movimentos_estoque m JOIN depositos d ON d.id = m.deposito_id WHERE d.unidade_id = ? "
                            "GROUP BY m.produto_id");
        q.bind(1, unit);
        while (q.executeStep()) sums[q.getColumn(0).getInt64()] = q.getColumn(1).getInt64();
        return sums;
    }
    // Both units are checked each time, since a movement booked in the wrong unit's deposit would
    // otherwise go unnoticed in the unit that was not looked at.
    void checkBothUnits() {
        for (int unit : {1, 2})
            expectBalancesAreMovementSums(call("GET", "/produtos?unidade_id=" + std::to_string(unit), token("gerente")),
                                          movementSums(unit), unit);
    }
};

TEST_F(StockInvariantTest, EveryBalanceIsTheSumOfItsMovementsAfterSalesAndAdjustments) {
    // Run before any sale so that a difference already in the seeded data is not blamed on the
    // steps that follow.
    checkBothUnits();  // the demo company as seeded

    // Takes the unit from the deposit by the same rule as adjustment(): 1 and 2 are unit 1, the
    // rest unit 2.
    const auto sale = [](int deposit, json items) {
        return json{{"unidade_id", deposit <= 2 ? 1 : 2}, {"forma_pagamento", "PIX"}, {"deposito_id", deposit},
                    {"itens", std::move(items)}};
    };
    const auto item = [](int product, double quantity) { return json{{"produto_id", product}, {"quantidade", quantity}}; };
    // Online sales, a sale with a service, a late sale that takes milk below
    // zero, adjustments in and out in both units.
    ASSERT_EQ(call("POST", "/vendas", token("caixa"), sale(1, json::array({item(kCoffee, 2), item(kCheese, 0.335)}))).status, 201);
    ASSERT_EQ(call("POST", "/vendas", token("caixa"), sale(2, json::array({item(kDelivery, 1), item(kCoffee, 1)}))).status, 201);
    ASSERT_EQ(adjust(adjustment(2, kCoffee, 3, "ENTRADA")).status, 201);
    ASSERT_EQ(adjust(adjustment(1, kCoffee, 1.5, "SAIDA")).status, 201);
    // A late sale is accepted although only 4 milk are left in deposit 1, where an exit adjustment
    // above the balance gets 409. The sum of movements must hold below zero too.
    ASSERT_EQ(sellLate(sale(1, json::array({item(kMilk, 6), item(kCoffee, 1)}))).status, 201);
    ASSERT_EQ(adjust(adjustment(3, kCheese, 0.75, "ENTRADA")).status, 201);
    ASSERT_EQ(adjust(adjustment(4, kMilk, 4, "SAIDA")).status, 201);
    ASSERT_EQ(sellLate(sale(3, json::array({item(kCheese, 1.25)})), "gerente").status, 201);
    checkBothUnits();

    // Worked by hand: coffee 93 - 2 - 1 + 3 - 1.5 - 1 in unit 1, untouched
    // 145 in unit 2; milk 8 - 6 in unit 1, 8 - 4 in unit 2.
    const auto balanceIn = [&](int unit, int product) {
        for (const auto& p : call("GET", "/produtos?unidade_id=" + std::to_string(unit), token("gerente")).body)
            if (p["id"] == product) return p["estoque_nuvem"].get<double>();
        return -1.0;
    };
    EXPECT_DOUBLE_EQ(balanceIn(1, kCoffee), 90.5);
    EXPECT_DOUBLE_EQ(balanceIn(2, kCoffee), 145);
    EXPECT_DOUBLE_EQ(balanceIn(1, kMilk), 2);
    EXPECT_DOUBLE_EQ(balanceIn(2, kMilk), 4);
    // The unit total of 2 hides a negative deposit: deposit 1 stands at 4 - 6 = -2 while deposit 2
    // still has its 4.
    EXPECT_EQ(stock(kMilk, 1), -2000);
    // Home delivery was sold above, but a service moves no stock, so its balance stays at 0.
    EXPECT_DOUBLE_EQ(balanceIn(1, kDelivery), 0);
}

TEST_F(StockTest, AdjustmentsOfOneProductAtOnceAllCount) {
    // If both requests read 40 before either wrote, each would store 41 and one entry would be
    // lost. A final 42000 shows that the second built on the first.
    const auto answers = together(2, [&] { return adjust(adjustment(1, kCoffee, 1, "ENTRADA")); });
    for (const auto& a : answers) ASSERT_EQ(a.status, 201) << a.text;
    EXPECT_EQ(stock(kCoffee, 1), 42000);
    // Either request may be booked first, so the balances are sorted before comparing. One must
    // report 41 and the other 42; two equal values would mean that both started from the same
    // balance.
    std::vector<double> after{answers[0].body["saldo_apos"].get<double>(), answers[1].body["saldo_apos"].get<double>()};
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<double>{41, 42}));

    // Two exits of 3 from a balance of 4: one books, the other finds 1 left.
    const auto exits = together(2, [&] { return adjust(adjustment(1, kMilk, 3, "SAIDA")); });
    // Which exit wins is not fixed, so only the pair of statuses is checked. The balance must be
    // tested and reduced as one step: otherwise both could see 4, both pass, and leave -2.
    std::vector<int> statuses{exits[0].status, exits[1].status};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{201, 409}));
    EXPECT_EQ(stock(kMilk, 1), 1000);
    // The two coffee entries and the one milk exit that went through make 3; the refused exit
    // leaves no movement behind.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM movimentos_estoque WHERE origem = 'AJUSTE'"), 3);
}

}  // namespace
}  // namespace mervana::service::testing
