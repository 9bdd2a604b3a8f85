// Transfers between stores: what one books (an exit and an entry per item,
// both naming the transfer, one log line), the list of each unit, what is
// refused (and then books nothing at all), who may transfer between which
// units, two transfers of the last units at once, and every balance still
// the sum of its movements afterwards.

#include "service/tests/support/service_fixture.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo data: deposits 1 ("Depósito principal") and 2 ("Prateleira da loja")
// are Loja Centro's (unit 1), 3 ("Depósito principal") and 4 ("Estoque
// reserva") Loja Shopping's (unit 2). Coffee (1) has 40, 53, 66 and 79 in
// deposits 1 to 4; milk (9) 4 in each. Home delivery (50) is a service.
constexpr int kCoffee = 1, kMilk = 9, kDelivery = 50;

// Quantities are sent in whole units with decimals, while the tables hold thousandths: 1.5 here is
// 1500 in stock(). The sale below uses the same item shape.
json item(int product, double quantity) { return {{"produto_id", product}, {"quantidade", quantity}}; }

// The arguments are pairs of unit and deposit: transfer(1, 1, 2, 3, ...) goes from Loja Centro's
// deposit 1 to Loja Shopping's deposit 3. Passing nullptr as `items` sends "itens" as null, not as
// a missing key.
json transfer(int fromUnit, int fromDeposit, int toUnit, int toDeposit, json items, const char* note = "") {
    return {{"origem_unidade_id", fromUnit},   {"origem_deposito_id", fromDeposit},
            {"destino_unidade_id", toUnit},    {"destino_deposito_id", toDeposit},
            {"observacao", note},              {"itens", std::move(items)}};
}

// Declaring send here hides the base's send(const http::Request&) by name, so a test of this class
// that wants to pass a raw request has to write ServiceTest::send.
class TransferTest : public ServiceTest {
protected:
    Answer send(const json& body, const std::string& user = "gerente") const {
        return call("POST", "/transferencias", token(user), body);
    }
    Answer list(int unit, const std::string& user = "gerente") const {
        return call("GET", "/transferencias?unidade_id=" + std::to_string(unit), token(user));
    }
    // Counts the whole table, seeded rows included, so a test compares with an earlier count
    // unless the demo data leaves the table empty. The name is pasted into the SQL, so pass only
    // fixed table names.
    std::int64_t count(const std::string& table) { return integer("SELECT COUNT(*) FROM " + table); }

    // A product's balance in a unit as the product list gives it.
    double unitBalance(int unit, int product) {
        // Binding the loop to the body of the temporary answer keeps that whole answer alive until
        // the loop ends.
        for (const auto& p : call("GET", "/produtos?unidade_id=" + std::to_string(unit), token("gerente")).body)
            if (p["id"] == product) return p["estoque_nuvem"].get<double>();
        // A product missing from the list gives -1, which no expected total equals, so the
        // comparison fails instead of passing as an empty stock.
        return -1;
    }
};

TEST_F(TransferTest, BetweenUnitsEachItemLeavesTheOriginAndEntersTheDestination) {
    // The note has spaces at both ends on purpose: the log line checked below must show it
    // trimmed.
    const auto answer = send(transfer(1, 1, 2, 3, json::array({item(kCoffee, 5), item(kMilk, 1.5)}), "  Reposição  "));
    ASSERT_EQ(answer.status, 201) << answer.text;
    const std::int64_t id = answer.body["id"];
    // Comparing the whole object also proves that the answer holds nothing besides the id.
    EXPECT_EQ(answer.body, json({{"id", id}}));

    // 40 - 5 and 66 + 5 of coffee, 4 - 1.5 and 4 + 1.5 of milk.
    EXPECT_EQ(stock(kCoffee, 1), 35000);
    EXPECT_EQ(stock(kCoffee, 3), 71000);
    EXPECT_EQ(stock(kMilk, 1), 2500);
    EXPECT_EQ(stock(kMilk, 3), 5500);
    // Deposits 2 and 4 belong to the same two units but take no part, so they keep their seeded
    // balances.
    EXPECT_EQ(stock(kCoffee, 2), 53000);
    EXPECT_EQ(stock(kCoffee, 4), 79000);
    // A unit's balance adds up its deposits: 35 + 53 = 88 here, and 71 + 79 = 150 in the other
    // unit.
    EXPECT_DOUBLE_EQ(unitBalance(1, kCoffee), 88);
    EXPECT_DOUBLE_EQ(unitBalance(2, kCoffee), 150);

    // Four movements name the transfer, in the order booked.
    const std::string ref = std::to_string(id);
    // Each movement becomes product:deposit:type:quantity:balance after:origin, and the subquery
    // sorts them by id. The first, 1:1:SAIDA:5000:35000, is 5 of coffee leaving deposit 1, which
    // then holds 40 - 5 = 35. Every exit is followed by its own entry before the next item starts.
    EXPECT_EQ(text("SELECT group_concat(produto_id || ':' || deposito_id || ':' || tipo || ':' || quantidade || ':' || "
                   "saldo_apos || ':' || origem, ' ') FROM (SELECT * FROM movimentos_estoque WHERE referencia_id = " +
                   ref + " AND origem = 'TRANSFERENCIA' ORDER BY id)"),
              "1:1:SAIDA:5000:35000:TRANSFERENCIA 1:3:ENTRADA:5000:71000:TRANSFERENCIA "
              "9:1:SAIDA:1500:2500:TRANSFERENCIA 9:3:ENTRADA:1500:5500:TRANSFERENCIA");
    // The exit's text names where the goods went, and the entry's text below names where they came
    // from.
    EXPECT_EQ(text("SELECT observacao FROM movimentos_estoque WHERE referencia_id = " + ref +
                   " AND origem = 'TRANSFERENCIA' AND tipo = 'SAIDA' LIMIT 1"),
              "Transferência #" + ref + " para Loja Shopping / Depósito principal");
    EXPECT_EQ(text("SELECT observacao FROM movimentos_estoque WHERE referencia_id = " + ref +
                   " AND origem = 'TRANSFERENCIA' AND tipo = 'ENTRADA' LIMIT 1"),
              "Transferência #" + ref + " de Loja Centro / Depósito principal");
    EXPECT_EQ(integer("SELECT COUNT(DISTINCT usuario_id) FROM movimentos_estoque WHERE origem = 'TRANSFERENCIA' "
                      "AND usuario_id = (SELECT id FROM usuarios WHERE usuario = 'gerente')"),
              1);

    // One log line, under the origin unit.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE modulo = 'Estoque' AND codigo = '" + ref + "'"), 1);
    // codigo holds the transfer's id as text, which ties the log line to it. The note follows a
    // colon at the end; the next test shows the line ending at the item count when there is no
    // note.
    EXPECT_EQ(text("SELECT operacao || '|' || unidade_id || '|' || descricao FROM registro_atividades "
                   "WHERE modulo = 'Estoque' AND codigo = '" + ref + "'"),
              "Transferência entre lojas|1|Transferência #" + ref +
                  " de Loja Centro / Depósito principal para Loja Shopping / Depósito principal, 2 itens: Reposição");
    EXPECT_EQ(balancesOffTheirMovements(), 0);
}

// Covers both ends of the quantity range: all 40 of the coffee, which must leave exactly zero, and
// 0.001 of milk, the smallest amount the thousandths can hold.
TEST_F(TransferTest, WithinOneUnitTheWholeBalanceMayMoveAndTheUnitKeepsItsTotal) {
    const auto answer = send(transfer(1, 1, 1, 2, json::array({item(kCoffee, 40), item(kMilk, 0.001)})));
    ASSERT_EQ(answer.status, 201) << answer.text;
    EXPECT_EQ(stock(kCoffee, 1), 0);
    EXPECT_EQ(stock(kCoffee, 2), 93000);
    EXPECT_EQ(stock(kMilk, 1), 3999);
    EXPECT_EQ(stock(kMilk, 2), 4001);
    // Both deposits are in unit 1, so its totals stay at 40 + 53 = 93 of coffee and 3.999 + 4.001
    // = 8 of milk.
    EXPECT_DOUBLE_EQ(unitBalance(1, kCoffee), 93);
    EXPECT_DOUBLE_EQ(unitBalance(1, kMilk), 8);
    EXPECT_EQ(text("SELECT descricao FROM registro_atividades WHERE codigo = '" + answer.body["id"].dump() +
                   "' AND modulo = 'Estoque'"),
              "Transferência #" + answer.body["id"].dump() +
                  " de Loja Centro / Depósito principal para Loja Centro / Prateleira da loja, 2 itens");
    // Nothing is left to move a second time.
    const auto again = send(transfer(1, 1, 1, 2, json::array({item(kCoffee, 0.001)})));
    // A lack of stock answers 409, since the request itself is well formed; malformed or
    // inconsistent requests answer 422.
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body["detail"], "Estoque insuficiente de Café torrado 500 g em Loja Centro / Depósito principal: "
                                    "disponível 0.000.");
    EXPECT_EQ(balancesOffTheirMovements(), 0);
}

// The first transfer crosses units and must be in both lists. The second stays inside unit 1 and
// the third inside unit 2, so each of those belongs to one list only.
TEST_F(TransferTest, EachUnitListsTheTransfersLeavingAndReachingItNewestFirst) {
    const auto first = send(transfer(1, 1, 2, 3, json::array({item(kCoffee, 2)}), "Para o shopping"));
    const auto second = send(transfer(1, 2, 1, 1, json::array({item(kMilk, 1), item(kCoffee, 0.5)})));
    const auto third = send(transfer(2, 4, 2, 3, json::array({item(kCoffee, 3)})));
    ASSERT_EQ(first.status, 201) << first.text;
    ASSERT_EQ(second.status, 201) << second.text;
    ASSERT_EQ(third.status, 201) << third.text;
    // The booking time differs on every run, so a fixed one is written over it to have a known
    // value to compare.
    exec("UPDATE transferencias SET criado_em = '2026-03-06T13:45:00' WHERE id = " + first.body["id"].dump());

    const auto ids = [](const Answer& a) {
        std::vector<std::int64_t> out;
        for (const auto& t : a.body) out.push_back(t["id"].get<std::int64_t>());
        return out;
    };
    const auto one = list(1);
    ASSERT_EQ(one.status, 200) << one.text;
    // The second transfer has unit 1 as both origin and destination, yet it must be listed once.
    EXPECT_EQ(ids(one), (std::vector<std::int64_t>{second.body["id"], first.body["id"]}));
    const auto two = list(2);
    ASSERT_EQ(two.status, 200) << two.text;
    EXPECT_EQ(ids(two), (std::vector<std::int64_t>{third.body["id"], first.body["id"]}));
    // Two transfers concern unit 2, so a single row shows that limite cuts the list.
    EXPECT_EQ(call("GET", "/transferencias?unidade_id=2&limite=1", token("gerente")).body.size(), 1u);

    // Newest first puts the first transfer at index 1, after the third. `row` refers into `two`
    // and is valid only as long as that answer.
    const json& row = two.body[1];
    EXPECT_EQ(row["criado_em"], "2026-03-06T13:45:00");
    EXPECT_EQ(row["origem_unidade"], "Loja Centro");
    EXPECT_EQ(row["origem_deposito"], "Depósito principal");
    EXPECT_EQ(row["destino_unidade"], "Loja Shopping");
    EXPECT_EQ(row["destino_deposito"], "Depósito principal");
    EXPECT_EQ(row["observacao"], "Para o shopping");
    // The list shows the user's full name, not the login "gerente" that made the transfer.
    EXPECT_EQ(row["usuario"], "Gabriela Martins");
    ASSERT_EQ(row["itens"].size(), 1u);
    EXPECT_EQ(row["itens"][0]["produto_id"], kCoffee);
    EXPECT_EQ(row["itens"][0]["nome"], "Café torrado 500 g");
    EXPECT_DOUBLE_EQ(row["itens"][0]["quantidade"].get<double>(), 2);
    EXPECT_EQ(one.body[0]["itens"].size(), 2u);
    // Items come back in the order they were sent: milk at index 0, then the 0.5 of coffee.
    EXPECT_DOUBLE_EQ(one.body[0]["itens"][1]["quantidade"].get<double>(), 0.5);
    EXPECT_EQ(one.body[0]["origem_deposito"], "Prateleira da loja");
}

TEST_F(TransferTest, ARefusedTransferSaysWhyAndBooksNothing) {
    // One character past the limit of 200.
    const std::string tooLong(201, 'x');
    json many = json::array();
    // All 501 lines repeat the same product, yet the expected answer is about the number of items,
    // so the limit has to be checked before duplicates are looked for.
    for (int i = 0; i < 501; ++i) many.push_back(item(kCoffee, 1));
    // Most rows break a single rule of an otherwise good transfer, and the exact message shows
    // which rule answered. Limits are passed by the smallest step: 4.001 against a balance of 4,
    // and 1000000.001 against a million. Items are numbered from one in the messages, so the zero
    // quantity in second place is reported as "Item 2".
    const struct {
        const char* name;
        json body;
        int status;
        const char* detail;
    } refused[] = {
        {"the same deposit", transfer(1, 1, 1, 1, json::array({item(kCoffee, 1)})), 422,
         "Origem e destino precisam ser diferentes."},
        {"more than the origin holds", transfer(1, 1, 2, 3, json::array({item(kMilk, 4.001)})), 409,
         "Estoque insuficiente de Leite integral 1 L em Loja Centro / Depósito principal: disponível 4.000."},
        {"the second item beyond the balance",
         transfer(1, 2, 2, 4, json::array({item(kCoffee, 10), item(kMilk, 5)})), 409,
         "Estoque insuficiente de Leite integral 1 L em Loja Centro / Prateleira da loja: disponível 4.000."},
        {"no items", transfer(1, 1, 2, 3, json::array()), 422, "Adicione pelo menos um produto."},
        {"items missing", transfer(1, 1, 2, 3, nullptr), 422, "Adicione pelo menos um produto."},
        {"items not a list", transfer(1, 1, 2, 3, json{{"produto_id", 1}}), 422, "O campo itens deve ser uma lista."},
        {"501 items", transfer(1, 1, 2, 3, many), 422, "Uma transferência pode ter no máximo 500 itens."},
        {"an item not an object", transfer(1, 1, 2, 3, json::array({1})), 422,
         "Item 1: informe produto e quantidade."},
        {"zero quantity", transfer(1, 1, 2, 3, json::array({item(kCoffee, 1), item(kMilk, 0)})), 422,
         "Item 2: A quantidade deve ser maior que zero."},
        {"above a million", transfer(1, 1, 2, 3, json::array({item(kCoffee, 1000000.001)})), 422,
         "Item 1: O campo quantidade deve ser de no máximo 1.000.000."},
        {"a product twice", transfer(1, 1, 2, 3, json::array({item(kCoffee, 1), item(kCoffee, 2)})), 422,
         "O produto Café torrado 500 g aparece mais de uma vez; use uma linha por produto."},
        {"unknown product", transfer(1, 1, 2, 3, json::array({item(999, 1)})), 422, "Produto não encontrado."},
        {"a service", transfer(1, 1, 2, 3, json::array({item(kDelivery, 1)})), 422,
         "O cadastro Entrega em domicílio é um serviço; serviços não movimentam estoque."},
        {"origin deposit of the other unit", transfer(1, 3, 2, 4, json::array({item(kCoffee, 1)})), 422,
         "O depósito de origem não pertence à unidade de origem."},
        {"destination deposit of the other unit", transfer(1, 1, 2, 2, json::array({item(kCoffee, 1)})), 422,
         "O depósito de destino não pertence à unidade de destino."},
        {"unknown deposit", transfer(1, 1, 2, 99, json::array({item(kCoffee, 1)})), 422,
         "O depósito de destino não pertence à unidade de destino."},
        {"note of 201 characters", transfer(1, 1, 2, 3, json::array({item(kCoffee, 1)}), tooLong.c_str()), 422,
         "A observação deve ter no máximo 200 caracteres."},
    };
    // The demo company already has movements and log lines, so these are compared with their
    // counts from before; the transfer tables start empty and are compared with zero.
    const auto movements = count("movimentos_estoque");
    const auto logLines = count("registro_atividades");
    for (const auto& c : refused) {
        const auto answer = send(c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    json noUnit = transfer(1, 1, 2, 3, json::array({item(kCoffee, 1)}));
    // Removes the key itself, which is a different input from a null or unknown unit.
    noUnit.erase("origem_unidade_id");
    EXPECT_EQ(send(noUnit).status, 422);

    // Deposit 4 is closed only after the loop, because rows of the table use it as destination and
    // expect other messages, such as the one about insufficient milk.
    exec("UPDATE depositos SET ativo = 0 WHERE id = 4");
    const auto closed = send(transfer(1, 1, 2, 4, json::array({item(kCoffee, 1)})));
    EXPECT_EQ(closed.status, 422);
    EXPECT_EQ(closed.body["detail"], "O depósito Estoque reserva está desativado.");

    // These counts cover the table above, the transfer without a unit and the one to the closed
    // deposit.
    EXPECT_EQ(count("movimentos_estoque"), movements);
    EXPECT_EQ(count("registro_atividades"), logLines);
    EXPECT_EQ(count("transferencias"), 0);
    EXPECT_EQ(count("transferencia_itens"), 0);
    // In the row whose second item fails, the 10 of coffee could have left deposit 2 on their own.
    // The untouched 53 shows that the first item is not kept when a later one is refused.
    EXPECT_EQ(stock(kCoffee, 2), 53000);
    EXPECT_EQ(stock(kMilk, 1), 4000);
    EXPECT_EQ(balancesOffTheirMovements(), 0);
}

// Access is needed at both ends, so the stock keeper is refused with unit 1 as origin and as
// destination. Naming only unit 2 but giving deposit 1 gets past the access check and fails with
// 422, because that deposit is not unit 2's.
TEST_F(TransferTest, AUserTransfersOnlyBetweenUnitsTheyReach) {
    // The stock keeper serves Loja Shopping (unit 2) only; the cashier views
    // products but may not transfer; finance may do neither.
    const json toCentro = transfer(2, 3, 1, 1, json::array({item(kCoffee, 1)}));
    const json fromCentro = transfer(1, 1, 2, 3, json::array({item(kCoffee, 1)}));
    const struct {
        const char* name;
        // An empty name means the request goes without a token.
        const char* user;
        const char* method;
        std::string target;
        json body;
        int status;
    } cases[] = {
        {"to a unit not reached", "estoquista", "POST", "/transferencias", toCentro, 403},
        {"from a unit not reached", "estoquista", "POST", "/transferencias", fromCentro, 403},
        {"within a unit not reached", "estoquista", "POST", "/transferencias",
         transfer(1, 1, 1, 2, json::array({item(kCoffee, 1)})), 403},
        {"the other unit's deposit under its own unit", "estoquista", "POST", "/transferencias",
         transfer(2, 1, 2, 3, json::array({item(kCoffee, 1)})), 422},
        {"the list of a unit not reached", "estoquista", "GET", "/transferencias?unidade_id=1", nullptr, 403},
        {"without the right to transfer", "caixa", "POST", "/transferencias",
         transfer(1, 1, 1, 2, json::array({item(kCoffee, 1)})), 403},
        {"the list without a right to it", "financeiro", "GET", "/transferencias?unidade_id=1", nullptr, 403},
        {"the list without a unit", "gerente", "GET", "/transferencias", nullptr, 400},
        {"no session", "", "POST", "/transferencias", fromCentro, 401},
    };
    for (const auto& c : cases) {
        // *c.user reads the first character, which is the terminating zero for an empty name;
        // token() is then not called and the request carries no session. The null bodies of the
        // GET rows send no body.
        const auto answer = call(c.method, c.target, *c.user ? token(c.user) : std::string(), c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
    }
    const auto refused = call("POST", "/transferencias", token("estoquista"), toCentro);
    EXPECT_EQ(refused.body["detail"], "Sem acesso aos dados desta unidade.");
    EXPECT_EQ(count("transferencias"), 0);
    // Still the seeded 40 and 66: none of the refused requests moved any coffee.
    EXPECT_EQ(stock(kCoffee, 1), 40000);
    EXPECT_EQ(stock(kCoffee, 3), 66000);

    // Within its own unit the stock keeper transfers and reads the list; the
    // cashier reads it too.
    const auto own = send(transfer(2, 3, 2, 4, json::array({item(kCoffee, 6)})), "estoquista");
    ASSERT_EQ(own.status, 201) << own.text;
    // 66 - 6 = 60 and 79 + 6 = 85.
    EXPECT_EQ(stock(kCoffee, 3), 60000);
    EXPECT_EQ(stock(kCoffee, 4), 85000);
    EXPECT_EQ(list(2, "estoquista").body.size(), 1u);
    // The only transfer booked stayed inside unit 2, so the cashier's list for unit 1 is empty.
    EXPECT_EQ(list(1, "caixa").body.size(), 0u);
    EXPECT_EQ(balancesOffTheirMovements(), 0);
}

// Either request alone would succeed, but together they ask for 6 of the 4 in stock. Checking the
// balance and booking the exit must therefore act as one step, or both would see 4 and pass.
TEST_F(TransferTest, TwoTransfersOfTheLastUnitsAtOnceBookOnlyOne) {
    // Milk: 4 in the first deposit; each asks for 3.
    const auto answers = together(2, [&] { return send(transfer(1, 1, 2, 3, json::array({item(kMilk, 3)}))); });
    std::vector<int> statuses{answers[0].status, answers[1].status};
    // Which thread wins is not fixed, so the statuses are sorted: 201 comes first whichever
    // request was booked.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{201, 409}));
    // One booking gives 4 - 3 = 1 here and 4 + 3 = 7 at the destination; two would have given -2
    // and 10.
    EXPECT_EQ(stock(kMilk, 1), 1000);
    EXPECT_EQ(stock(kMilk, 3), 7000);
    EXPECT_EQ(count("transferencias"), 1);
    EXPECT_EQ(balancesOffTheirMovements(), 0);
}

// The operations build on one another, so their order matters: the second transfer of milk needs
// the 4 that the first one brings to deposit 4. Any new step changes the figures worked out at the
// end.
TEST_F(TransferTest, EveryBalanceIsStillTheSumOfItsMovementsAfterSalesAdjustmentsAndTransfers) {
    // Checked before anything is booked, so that a difference found later can only come from the
    // operations below.
    ASSERT_EQ(balancesOffTheirMovements(), 0);  // the demo company as seeded
    // Names deposit 1 outright, which fixes where the 2 of coffee leave from.
    const json sale = {{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"deposito_id", 1},
                       {"itens", json::array({item(kCoffee, 2)})}};
    ASSERT_EQ(call("POST", "/vendas", token("caixa"), sale).status, 201);
    ASSERT_EQ(send(transfer(1, 1, 2, 4, json::array({item(kCoffee, 8), item(kMilk, 4)}))).status, 201);
    // A manual exit, booked outside any sale or transfer: it takes 1.25 of coffee out of deposit
    // 4, so the company's total falls as well.
    ASSERT_EQ(call("POST", "/estoque/ajuste", token("gerente"),
                   {{"unidade_id", 2}, {"deposito_id", 4}, {"produto_id", kCoffee}, {"quantidade", 1.25},
                    {"tipo", "SAIDA"}, {"observacao", "Avaria"}})
                  .status,
              201);
    // Deposit 4 holds 4 + 4 = 8 of milk by now, and this empties it. The stock keeper may do it
    // because both deposits are in unit 2.
    ASSERT_EQ(send(transfer(2, 4, 2, 3, json::array({item(kMilk, 8)})), "estoquista").status, 201);
    ASSERT_EQ(send(transfer(2, 3, 1, 2, json::array({item(kCoffee, 0.75)}))).status, 201);
    // Deposit 1 has no milk left, so even 0.001 is refused. The attempt comes before the last
    // checks so that they also show it left no trace.
    EXPECT_EQ(send(transfer(1, 1, 2, 3, json::array({item(kMilk, 0.001)}))).status, 409);
    EXPECT_EQ(balancesOffTheirMovements(), 0);

    // Worked by hand. Coffee: deposit 1 40 - 2 - 8 = 30; deposit 2 53 + 0.75;
    // deposit 3 66 - 0.75; deposit 4 79 + 8 - 1.25. Milk: deposit 1 4 - 4 = 0,
    // deposit 4 4 + 4 - 8 = 0, deposit 3 4 + 8 = 12.
    EXPECT_EQ(stock(kCoffee, 1), 30000);
    EXPECT_EQ(stock(kCoffee, 2), 53750);
    EXPECT_EQ(stock(kCoffee, 3), 65250);
    EXPECT_EQ(stock(kCoffee, 4), 85750);
    EXPECT_EQ(stock(kMilk, 1), 0);
    EXPECT_EQ(stock(kMilk, 4), 0);
    EXPECT_EQ(stock(kMilk, 3), 12000);
    // 30 + 53.75 = 83.75 here and 65.25 + 85.75 = 151 in unit 2. Together they make 234.75, the
    // seeded 238 less the 2 sold and the 1.25 written off; transfers leave the company's total
    // unchanged.
    EXPECT_DOUBLE_EQ(unitBalance(1, kCoffee), 83.75);
    EXPECT_DOUBLE_EQ(unitBalance(2, kCoffee), 151);
    EXPECT_DOUBLE_EQ(unitBalance(2, kMilk), 12);
}

}  // namespace
}  // namespace mervana::service::testing
