// Recording sales: totals and payment, stock per deposit, reading sales back,
// exactly-once by operation id, and late offline sales.

#include "service/tests/support/service_fixture.hpp"


namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo products: 1 coffee 18.90, 9 a product with little stock, 10 cheese by
// the kilo 49.90, 34 bananas by the kilo 6.49, 50 home delivery (a service).
constexpr int kCoffee = 1, kLowStock = 9, kCheese = 10, kBanana = 34, kDelivery = 50;

// Builds one sale line with no "preco", so the service prices it itself: 2 of product 1 come to
// 37.80 at its 18.90. Tests about prices write the line out by hand instead. The quantity is in
// units or kilos, while the database keeps thousandths, so 0.335 here is 335 in a stock row.
json item(int product, double quantity) { return {{"produto_id", product}, {"quantidade", quantity}}; }

// Starts from the smallest body these tests post, paid by PIX, and lets the caller change it
// through extra. Since PIX needs neither an amount received nor a client, a test that is not about
// payment can leave extra out.
json sale(int unit, json items, json extra = json::object()) {
    json body = {{"unidade_id", unit}, {"forma_pagamento", "PIX"}, {"itens", std::move(items)}};
    // A JSON merge patch: a key in extra replaces the one above or is added, a null value would
    // remove the key, and an array replaces the old array whole. So {"forma_pagamento":
    // "DINHEIRO"} overrides PIX, and the default empty object changes nothing.
    body.merge_patch(extra);
    return body;
}

// Both ways of sending a sale go through here: sell posts it as an online sale, and the inherited
// sellLate sends it as the replay of an offline queue. Tests compare the answer with what the
// tables hold before and after, so a refusal is checked for its status and also for having written
// nothing.
class SaleTest : public ServiceTest {
protected:
    // The default user, caixa, reaches unit 1 but not unit 2, and may not sell below the catalogue
    // price. A test that needs either must name another user.
    Answer sell(const json& body, const std::string& user = "caixa") const {
        return call("POST", "/vendas", token(user), body);
    }
    // Lets a row of a test table choose the route with a bool, so one body can be held to the
    // online and the late rules without writing the test twice.
    Answer sellAs(bool late, const json& body, const std::string& user = "caixa") const {
        return late ? sellLate(body, user) : sell(body, user);
    }
    // Counts the sales of every unit, the demo ones included. The absolute number means nothing to
    // a test: take it before the requests and compare afterwards.
    std::int64_t sales() { return integer("SELECT COUNT(*) FROM vendas"); }
};

// 2 x 18.90 = 37.80, 0.335 x 49.90 = 16.7165 -> 16.72, 0.75 x 6.49 = 4.8675
// -> 4.87: 59.39 line by line, where rounding only the sum would give 59.38.
json mixedBasket() {
    // The order matters as well as the figures: the test that reads a sale back expects coffee,
    // cheese and bananas in this order, with these line totals.
    return json::array({item(kCoffee, 2), item(kCheese, 0.335), item(kBanana, 0.75)});
}

// Runs one basket through each form of payment and expects the same total from all of them; only
// the amount received and the change may differ.
TEST_F(SaleTest, TotalIsTheSumOfRoundedLinesAndCashGivesChange) {
    const struct {
        const char* name;
        // Merged over the body that sale() builds, so the form given here takes the place of PIX.
        json payment;
        // What the answer reports, not what was sent. Only cash keeps the amount handed over, as
        // in 100 - 59.39 = 40.61 of change. The other forms report the total itself and no change,
        // even when the request carried 100.
        double received;
        double change;
    } accepted[] = {
        {"cash with change", {{"forma_pagamento", "DINHEIRO"}, {"valor_recebido", 100}}, 100, 40.61},
        {"exact cash", {{"forma_pagamento", "DINHEIRO"}, {"valor_recebido", 59.39}}, 59.39, 0},
        {"pix ignores an amount received", {{"forma_pagamento", "PIX"}, {"valor_recebido", 100}}, 59.39, 0},
        {"card", {{"forma_pagamento", "CARTAO"}}, 59.39, 0},
        {"on credit to a client", {{"forma_pagamento", "PRAZO"}, {"cliente_id", 1}}, 59.39, 0},
    };
    for (const auto& c : accepted) {
        const auto answer = sell(sale(1, mixedBasket(), c.payment));
        // Has to stop the test on failure: the body is const, and reading an absent key of a const
        // JSON object with [] is undefined, so an error answer must not get as far as the checks
        // below.
        ASSERT_EQ(answer.status, 201) << c.name << ": " << answer.text;
        EXPECT_DOUBLE_EQ(answer.body["total"].get<double>(), 59.39) << c.name;
        EXPECT_DOUBLE_EQ(answer.body["valor_recebido"].get<double>(), c.received) << c.name;
        EXPECT_DOUBLE_EQ(answer.body["troco"].get<double>(), c.change) << c.name;
        EXPECT_EQ(answer.body["status"], "CONCLUIDA") << c.name;
        EXPECT_TRUE(answer.body["client_operation_id"].is_null()) << c.name;
        // The table keeps money as whole cents, so 59.39 in the answer must be 5939 here.
        // Comparing integers also shows that no fraction of a cent was stored.
        EXPECT_EQ(integer("SELECT total FROM vendas WHERE id = " + answer.body["venda_id"].dump()), 5939);
    }
}

// The first case sits one cent under the total of 59.39, so a comparison with any tolerance, or
// one against a total rounded only at the end (59.38), would let it through.
TEST_F(SaleTest, PaymentThatDoesNotCoverTheSaleIsRefused) {
    const auto before = sales();
    const struct {
        const char* name;
        json payment;
        const char* detail;  // empty: any
    } refused[] = {
        {"cash a cent short", {{"forma_pagamento", "DINHEIRO"}, {"valor_recebido", 59.38}}, "Valor recebido menor que o total."},
        {"cash without amount", {{"forma_pagamento", "DINHEIRO"}}, ""},
        {"credit without client", {{"forma_pagamento", "PRAZO"}}, ""},
        {"credit to a supplier", {{"forma_pagamento", "PRAZO"}, {"cliente_id", 9}}, ""},
        {"unknown form", {{"forma_pagamento", "CHEQUE"}}, ""},
    };
    for (const auto& c : refused) {
        const auto answer = sell(sale(1, mixedBasket(), c.payment));
        EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.text;
        // Only the cash shortfall has its wording pinned down. For the other cases the status is
        // enough, and their text can change without touching this test.
        if (*c.detail) {
            EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
        }
    }
    // Checked once after the loop: a sale written by any one of the refused requests would raise
    // the count.
    EXPECT_EQ(sales(), before);
}

TEST_F(SaleTest, StockLeavesTheChosenDepositWithAMovementPerStockedItem) {
    // All three balances must be read before the sale, as the checks below are differences from
    // them. Deposit 1 is read too, to show that choosing deposit 2 leaves it alone.
    const auto coffeeHere = stock(kCoffee, 2), cheeseHere = stock(kCheese, 2), coffeeElsewhere = stock(kCoffee, 1);
    const auto answer = sell(sale(1, json::array({item(kCoffee, 2), item(kCheese, 0.335), item(kDelivery, 1)}),
                                  {{"deposito_id", 2}}));
    ASSERT_EQ(answer.status, 201) << answer.text;
    // Stock is in thousandths of a unit or kilo: 2 coffees take 2000 and 0.335 kg of cheese takes
    // 335.
    EXPECT_EQ(stock(kCoffee, 2), coffeeHere - 2000);
    EXPECT_EQ(stock(kCheese, 2), cheeseHere - 335);
    EXPECT_EQ(stock(kCoffee, 1), coffeeElsewhere);
    // Counts rows rather than reading a balance, so even a row holding zero for the service would
    // fail.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM estoque WHERE produto_id = " + std::to_string(kDelivery)), 0)
        << "a service has no stock";

    // The connection must outlive the statement prepared on it. Declared in this order, the
    // statement is destroyed first.
    auto db = db_->connect();
    // Sorting by product makes the rows come in the order of the expected table, 1 and then 10, so
    // each step can be compared with one entry.
    SQLite::Statement moves(*db,
                            "SELECT produto_id, deposito_id, tipo, quantidade, saldo_apos FROM movimentos_estoque "
                            "WHERE origem = 'VENDA' AND referencia_id = ? ORDER BY produto_id");
    moves.bind(1, answer.body["venda_id"].get<std::int64_t>());
    const struct {
        int product;
        std::int64_t quantity;  // thousandths
        // The balance right after this movement, which must agree with what the stock table showed
        // above. A movement with the right quantity but a stale balance fails here.
        std::int64_t after;
    } expected[] = {{kCoffee, 2000, coffeeHere - 2000}, {kCheese, 335, cheeseHere - 335}};
    for (const auto& e : expected) {
        ASSERT_TRUE(moves.executeStep()) << "no movement for product " << e.product;
        EXPECT_EQ(moves.getColumn(0).getInt(), e.product);
        EXPECT_EQ(moves.getColumn(1).getInt(), 2);
        EXPECT_EQ(moves.getColumn(2).getString(), "SAIDA");
        EXPECT_EQ(moves.getColumn(3).getInt64(), e.quantity);
        EXPECT_EQ(moves.getColumn(4).getInt64(), e.after);
    }
    // The delivery has the highest product id of the three, so a movement for it would come as a
    // third row. Finding none shows that the service left no trace in the movements either.
    EXPECT_FALSE(moves.executeStep()) << "a movement too many";
}

// The unit's product list is kept between commits; a sale must show in it.
TEST_F(SaleTest, TheProductListShowsStockAfterEachSaleAndEachChange) {
    // Finds coffee in a product list and gives its stock in whole units. If coffee is not listed
    // the result is -1, which no expected figure here equals, so its absence fails a check instead
    // of passing as zero stock.
    const auto coffeeIn = [&](const Answer& list) {
        for (const auto& p : list.body)
            if (p["id"] == kCoffee) return p["estoque_nuvem"].get<double>();
        return -1.0;
    };
    const double before = coffeeIn(call("GET", "/produtos?unidade_id=1", token("caixa")));
    // Rules out the -1 of an absent product and leaves more than the 3 units sold below.
    ASSERT_GT(before, 3);
    // Nothing was sold between the two readings, so the second must repeat the first exactly,
    // whether or not it comes from the kept list.
    EXPECT_EQ(coffeeIn(call("GET", "/produtos?unidade_id=1", token("caixa"))), before);
    ASSERT_EQ(sell(sale(1, json::array({item(kCoffee, 3)}))).status, 201);
    EXPECT_DOUBLE_EQ(coffeeIn(call("GET", "/produtos?unidade_id=1", token("caixa"))), before - 3);
    // Changes the row by SQL instead of by a sale, so the list must also notice a change that no
    // sale made. 1000000 thousandths are 1000 units in deposit 1. The expected figure adds deposit
    // 2, because the list shows the stock of the unit's deposits together.
    exec("UPDATE estoque SET quantidade = 1000000 WHERE produto_id = 1 AND deposito_id = 1");
    EXPECT_DOUBLE_EQ(coffeeIn(call("GET", "/produtos?unidade_id=1", token("caixa"))), 1000 + stock(kCoffee, 2) / 1000.0);
}

// A deposit of 0 counts as none given, and both fall back to the first active deposit of the
// sale's own unit: 1 for unit 1, 3 for unit 2.
TEST_F(SaleTest, WithoutADepositTheUnitsFirstActiveOneIsUsed) {
    const struct {
        const char* name;
        int unit;
        json extra;
        int deposit;
    } cases[] = {
        {"unit 1, no deposit", 1, json::object(), 1},
        {"unit 1, deposit 0", 1, {{"deposito_id", 0}}, 1},
        {"unit 1, deposit 2", 1, {{"deposito_id", 2}}, 2},
        {"unit 2, deposit 0", 2, {{"deposito_id", 0}}, 3},
    };
    for (const auto& c : cases) {
        // Read again for each case, because earlier cases have already taken coffee from deposit
        // 1.
        const auto before = stock(kCoffee, c.deposit);
        // Sent as admin because one case sells in unit 2, which the default user cannot reach: the
        // answer would be about access and not about the deposit.
        const auto answer = sell(sale(c.unit, json::array({item(kCoffee, 1)}), c.extra), "admin");
        ASSERT_EQ(answer.status, 201) << c.name << ": " << answer.text;
        EXPECT_EQ(integer("SELECT deposito_id FROM vendas WHERE id = " + answer.body["venda_id"].dump()), c.deposit)
            << c.name;
        EXPECT_EQ(stock(kCoffee, c.deposit), before - 1000) << c.name;
    }

    // Comes after the table, whose first cases need deposit 1 active. With it switched off, the
    // same body must fall through to deposit 2 and not be refused.
    exec("UPDATE depositos SET ativo = 0 WHERE id = 1");
    const auto answer = sell(sale(1, json::array({item(kCoffee, 1)})), "admin");
    ASSERT_EQ(answer.status, 201);
    EXPECT_EQ(integer("SELECT deposito_id FROM vendas WHERE id = " + answer.body["venda_id"].dump()), 2);
}

TEST_F(SaleTest, DepositOrTerminalOfAnotherUnitIsRefused) {
    const auto before = sales();
    // Summed over all products and deposits, so stock wrongly taken from the other unit's deposit
    // would show as well as stock taken from this one.
    const auto stockBefore = integer("SELECT SUM(quantidade) FROM estoque");
    const struct {
        const char* name;
        json extra;
        int status;
    } cases[] = {
        {"deposit of unit 2", {{"deposito_id", 3}}, 422},
        {"deposit that does not exist", {{"deposito_id", 999}}, 422},
        {"terminal of unit 2", {{"caixa_terminal_id", 3}}, 422},
        {"terminal that does not exist", {{"caixa_terminal_id", 999}}, 422},
    };
    // An id that belongs to unit 2 and an id that does not exist get the same status, for deposits
    // and terminals alike.
    for (const auto& c : cases)
        EXPECT_EQ(sell(sale(1, json::array({item(kCoffee, 1)}), c.extra)).status, c.status) << c.name;
    EXPECT_EQ(sales(), before);
    EXPECT_EQ(integer("SELECT SUM(quantidade) FROM estoque"), stockBefore);

    // The counterpart that must pass: a terminal and a deposit of unit 1, given together. It shows
    // that the refusals come from whose they are and not from the fields being present. It adds a
    // sale, so it has to follow the checks that nothing changed.
    EXPECT_EQ(sell(sale(1, json::array({item(kCoffee, 1)}), {{"caixa_terminal_id", 2}, {"deposito_id", 1}})).status, 201);
}

TEST_F(SaleTest, OneSaleShowsItsHeaderAndItemsInOrder) {
    const auto recorded = sell(sale(1, mixedBasket(), {{"caixa_terminal_id", 1}}));
    ASSERT_EQ(recorded.status, 201);
    // Kept as a JSON value: dump() gives the digits for the path, and the header's id can be
    // compared with it directly.
    const auto id = recorded.body["venda_id"];
    const auto answer = call("GET", "/vendas/" + id.dump(), token("caixa"));
    ASSERT_EQ(answer.status, 200) << answer.text;

    // Uses at(), which throws if the section is not there, where [] on a const object would be
    // undefined.
    const auto& head = answer.body.at("cabecalho");
    EXPECT_EQ(head["id"], id);
    EXPECT_EQ(head["unidade_id"], 1);
    // The key must be there even though the sale has no client; a null value and an absent key are
    // different answers to whoever reads them. This check also covers the [] on the next line.
    EXPECT_TRUE(head.contains("cliente"));
    EXPECT_TRUE(head["cliente"].is_null());
    EXPECT_EQ(head["forma_pagamento"], "PIX");
    EXPECT_EQ(head["status"], "CONCLUIDA");
    EXPECT_EQ(head["caixa_terminal_id"], 1);
    EXPECT_DOUBLE_EQ(head["total"].get<double>(), 59.39);

    const struct {
        const char* codigo;
        const char* produto;
        double quantidade;
        double preco;
        // The rounded amount of the line: cheese shows 16.72, not 16.7165, so the lines add up to
        // the header's 59.39.
        double total;
    } lines[] = {{"P0001", "Café torrado 500 g", 2, 18.90, 37.80},
                 {"P0010", "Queijo muçarela", 0.335, 49.90, 16.72},
                 {"P0034", "Banana prata", 0.75, 6.49, 4.87}};
    const auto& items = answer.body.at("itens");
    // Must stop the test when the sizes differ, since the loop indexes both lists by the same
    // position.
    ASSERT_EQ(items.size(), std::size(lines));
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        EXPECT_EQ(items[i]["codigo"], lines[i].codigo);
        EXPECT_EQ(items[i]["produto"], lines[i].produto);
        EXPECT_DOUBLE_EQ(items[i]["quantidade"].get<double>(), lines[i].quantidade);
        EXPECT_DOUBLE_EQ(items[i]["preco_unitario"].get<double>(), lines[i].preco);
        EXPECT_DOUBLE_EQ(items[i]["total"].get<double>(), lines[i].total);
    }
}

TEST_F(SaleTest, ListGivesTheNewestFirstUpToTheLimit) {
    std::vector<json> ids;
    // Four sales against a limit of 3, so the limit really has something to cut off: the oldest,
    // ids[0], must be left out.
    for (int i = 0; i < 4; ++i) ids.push_back(sell(sale(1, json::array({item(kCoffee, 1)}))).body["venda_id"]);
    const auto list = call("GET", "/vendas?unidade_id=1&limite=3", token("caixa"));
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.body.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The newest comes first: position 0 is ids[3], and position 2 is ids[1].
        EXPECT_EQ(list.body[i]["id"], ids[3 - i]);
        EXPECT_EQ(list.body[i]["status"], "CONCLUIDA");
        EXPECT_EQ(list.body[i]["unidade_id"], 1);
    }
    // Asked as gerente, who reaches unit 2. This test sells nothing there, so the list holds what
    // the demo data has.
    const auto otherUnit = call("GET", "/vendas?unidade_id=2", token("gerente")).body;
    // Without this an empty list would skip the loop and the test would pass having compared
    // nothing.
    ASSERT_FALSE(otherUnit.empty());
    for (const auto& other : otherUnit) EXPECT_EQ(other["unidade_id"], 2);
}

using ExactlyOnceTest = SaleTest;

// A sale made offline is recorded at the moment it was made, in UTC: it
// belongs to that day. An online sale is recorded when it arrives, whatever
// time it says.
TEST_F(ExactlyOnceTest, ALateSaleIsRecordedAtTheTimeItWasMade) {
    // Dates are counted from today because a late sale may be at most 30 days old; fixed ones
    // would start to fail as time goes by. Two days back also keeps the evening case, which moves
    // on to the next day in UTC, in the past.
    const std::string d2 = utcDate(-2), d1 = utcDate(-1);
    const struct {
        const char* name;
        std::string made;
        // Always UTC, without fraction or zone: 10:00 at -03:00 becomes 13:00, and 23:30 on one
        // day becomes 02:30 on the next.
        std::string recorded;
    } cases[] = {
        {"UTC with milliseconds, as the point of sale writes it", d2 + "T13:00:00.250Z", d2 + "T13:00:00"},
        {"Sao Paulo time", d2 + "T10:00:00-03:00", d2 + "T13:00:00"},
        {"late evening in Sao Paulo is the next day in UTC", d2 + "T23:30:00-03:00", d1 + "T02:30:00"},
    };
    for (const auto& c : cases) {
        const auto answer = sellLate(sale(1, json::array({item(kCoffee, 1)}), {{"feita_em", c.made}}));
        ASSERT_EQ(answer.status, 201) << c.name << ": " << answer.text;
        const auto id = answer.body["venda_id"].dump();
        EXPECT_EQ(text("SELECT vendido_em FROM vendas WHERE id = " + id), c.recorded) << c.name;
        // Compared as text. A timestamp of today begins with today's date and goes on, so it sorts
        // after the bare date, while any earlier day sorts before it. This tells when the sale
        // arrived apart from when it was made.
        EXPECT_GT(text("SELECT registrada_em FROM vendas WHERE id = " + id), utcDate(0)) << c.name;
        EXPECT_EQ(text("SELECT origem FROM vendas WHERE id = " + id), "PDV_OFFLINE") << c.name;
        EXPECT_EQ(text("SELECT MAX(criado_em) FROM movimentos_estoque WHERE referencia_id = " + id), c.recorded)
            << c.name << ": the stock left at the time of the sale";
    }
    // The same field sent online must be ignored: the sale is dated today although it says two
    // days ago.
    const auto online = sell(sale(1, json::array({item(kCoffee, 1)}), {{"feita_em", d2 + "T13:00:00Z"}}));
    ASSERT_EQ(online.status, 201) << online.text;
    EXPECT_GT(text("SELECT vendido_em FROM vendas WHERE id = " + online.body["venda_id"].dump()), utcDate(0));
    EXPECT_EQ(text("SELECT origem FROM vendas WHERE id = " + online.body["venda_id"].dump()), "PDV");
}

TEST_F(ExactlyOnceTest, ALateSaleFromTheFutureOrTooOldIsRefusedSayingWhy) {
    // Recorded first, at 29 days and so just inside the limit, to give the last step an operation
    // to repeat. The count is taken after it, so this sale is not mistaken for a refused one that
    // got through.
    const auto recorded = sellLate(sale(1, json::array({item(kCoffee, 1)}),
                                        {{"client_operation_id", "op-antiga"}, {"feita_em", utcDate(-29) + "T12:00:00Z"}}));
    ASSERT_EQ(recorded.status, 201) << recorded.text;
    const auto before = sales();
    const struct {
        const char* name;
        // A JSON value and not a string, because one case sends a number.
        json made;
        const char* detail;  // a part of it
    } refused[] = {
        {"tomorrow", utcDate(1) + "T12:00:00Z", "no futuro"},
        {"31 days ago", utcDate(-31) + "T12:00:00Z", "há mais de 30 dias"},
        {"without a zone", utcDate(-1) + "T12:00:00", "feita_em"},
        {"a date alone", utcDate(-1), "feita_em"},
        {"a number", 1765843200, "feita_em"},
        {"a day that does not exist", "2026-02-30T12:00:00Z", "feita_em"},
        {"a year past the calendar", "9999-12-31T12:00:00Z", "feita_em"},
    };
    for (const auto& c : refused) {
        const auto answer = sellLate(sale(1, json::array({item(kCoffee, 1)}), {{"feita_em", c.made}}));
        EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.text;
        // value() gives an empty text when there is no detail. No expected part is empty, so such
        // an answer fails the check instead of throwing.
        EXPECT_NE(answer.body.value("detail", "").find(c.detail), std::string::npos) << c.name << ": " << answer.text;
    }
    EXPECT_EQ(sales(), before);
    // A sale already recorded is answered again however late its copy comes.
    const auto again = sellLate(sale(1, json::array({item(kCoffee, 1)}),
                                     {{"client_operation_id", "op-antiga"}, {"feita_em", utcDate(-40) + "T12:00:00Z"}}));
    // At 40 days the copy would be too old as a new sale. It gets 200 and the first body because a
    // known operation id counts before the age of the sale, so a queue that missed the answer can
    // still clear the entry.
    EXPECT_EQ(again.status, 200) << again.text;
    EXPECT_EQ(again.body, recorded.body);
}

TEST_F(ExactlyOnceTest, ReplayedOperationGivesTheFirstAnswerAndMovesStockOnce) {
    const auto before = stock(kCoffee, 1);
    // Two items of which only coffee has stock. That is why the checks below expect two item rows
    // but a single movement.
    const auto body = sale(1, json::array({item(kCoffee, 2), item(kDelivery, 1)}), {{"client_operation_id", "op-7f3a"}});
    const auto first = sell(body);
    ASSERT_EQ(first.status, 201) << first.text;
    EXPECT_EQ(first.body["client_operation_id"], "op-7f3a");
    const auto again = sell(body);
    // A new sale answers 201 and a repeated one 200, with the same body. The status is the only
    // thing that tells them apart.
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first.body);

    // Same operation id, but 5 coffees in place of 2 and the delivery. If the content counted,
    // this would be a second sale, or would take 5000 from the stock.
    auto changed = body;
    changed["itens"] = json::array({item(kCoffee, 5)});
    EXPECT_EQ(sell(changed).body["venda_id"], first.body["venda_id"]) << "the operation id decides, not the content";

    EXPECT_EQ(integer("SELECT COUNT(*) FROM vendas WHERE client_operation_id = 'op-7f3a'"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM venda_itens WHERE venda_id = " + first.body["venda_id"].dump()), 2);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM movimentos_estoque WHERE origem = 'VENDA' AND referencia_id = " +
                      first.body["venda_id"].dump()),
              1);
    // After three posts the stock is down by one sale only: 2 coffees, 2000 thousandths. The late
    // replay below must leave it there.
    EXPECT_EQ(stock(kCoffee, 1), before - 2000);
    EXPECT_EQ(sellLate(body).body, first.body) << "a queue replaying the same operation gets the same sale";
    EXPECT_EQ(stock(kCoffee, 1), before - 2000);
}

TEST_F(ExactlyOnceTest, ConcurrentPostsOfOneOperationRecordOneSale) {
    constexpr int kSenders = 8;
    const auto before = stock(kCoffee, 1);
    const auto body = sale(1, json::array({item(kCoffee, 1)}), {{"client_operation_id", "op-simultanea"}});
    // The senders post the same body at the same time, so several may find the operation id unused
    // before one of them has written it. Posting in turn would not reach that case.
    const auto answers = together(kSenders, [&] { return sell(body); });

    int created = 0;
    for (const auto& a : answers) {
        // Which sender gets there first is not fixed, so each answer may be 201 or 200. An error
        // for a sender that lost the race is not acceptable.
        ASSERT_TRUE(a.status == 201 || a.status == 200) << a.text;
        // Adds 1 for a 201 and 0 otherwise; exactly one sender may have created the sale.
        created += a.status == 201;
        EXPECT_EQ(a.body["venda_id"], answers[0].body["venda_id"]);
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM vendas WHERE client_operation_id = 'op-simultanea'"), 1);
    EXPECT_EQ(stock(kCoffee, 1), before - 1000);
}

// Each case posts the same goods online and then late. Online they are refused, 409 for lack of
// stock and 422 for a retired product; late they are kept, because the goods have already left the
// shop.
TEST_F(ExactlyOnceTest, LateOfflineSaleIsKeptDespiteWhatChangedMeanwhile) {
    const struct {
        const char* name;
        // SQL run before the case, or empty when the demo data already provides the situation.
        const char* meanwhile;
        json sold;
        int refusedOnline;
    } cases[] = {
        {"stock sold out", "", item(kLowStock, 6), 409},
        {"product retired", "UPDATE produtos SET ativo = 0 WHERE id = 2", item(2, 1), 422},
    };
    for (const auto& c : cases) {
        if (*c.meanwhile) exec(c.meanwhile);
        const int product = c.sold["produto_id"];
        // Reads the quantity as a whole number before turning it into thousandths: 6 gives 6000. A
        // case with a fraction would be cut short here, so keep the quantities in this table
        // whole.
        const std::int64_t quantity = c.sold["quantidade"].get<std::int64_t>() * 1000;
        const auto before = stock(product, 1);

        // Online, whether or not it carries an operation id (the point of
        // sale always sends one): only a queue's replay is a late sale.
        for (const json& extra : {json{{"deposito_id", 1}}, json{{"deposito_id", 1}, {"client_operation_id", uniqueName("online-")}}}) {
            const auto online = sell(sale(1, json::array({c.sold}), extra));
            EXPECT_EQ(online.status, c.refusedOnline) << c.name << ": " << online.text;
            // Checked inside the loop so that the late sale starts from the untouched balance.
            EXPECT_EQ(stock(product, 1), before) << c.name;
        }

        const auto late = sellLate(sale(1, json::array({c.sold}), {{"deposito_id", 1}}));
        ASSERT_EQ(late.status, 201) << c.name << ": " << late.text;
        // The whole quantity leaves, even when the deposit did not hold that much.
        EXPECT_EQ(stock(product, 1), before - quantity) << c.name;
        EXPECT_EQ(db_->connect()->execAndGet("SELECT origem FROM vendas WHERE id = " + late.body["venda_id"].dump()).getString(),
                  "PDV_OFFLINE");
    }
    EXPECT_LT(stock(kLowStock, 1), 0) << "the sold-out product is left below zero";
}

TEST_F(ExactlyOnceTest, LateOfflineSaleIsStillRefusedForWhatWasWrongWhenMade) {
    const auto before = sales();
    // Each patch breaks a rule that did not depend on the delay: 1.00 in cash for a coffee of
    // 18.90, credit with no client, a product that does not exist, and a deposit of unit 2.
    const json wrong[] = {
        {{"forma_pagamento", "DINHEIRO"}, {"valor_recebido", 1}},
        {{"forma_pagamento", "PRAZO"}},
        {{"itens", json::array({item(999999, 1)})}},
        {{"deposito_id", 3}},
    };
    for (const auto& patch : wrong) {
        auto body = sale(1, json::array({item(kCoffee, 1)}));
        // The patch for the items replaces the whole list, so the good coffee line does not stay
        // beside the unknown product.
        body.merge_patch(patch);
        EXPECT_EQ(sellLate(body).status, 422) << patch.dump();
    }
    EXPECT_EQ(sales(), before);
}


// Quantities, prices and amounts are finite and bounded, online and late
// alike: a late offline sale is forgiven what the delay changed, never an
// absurd figure.
TEST_F(SaleTest, AbsurdFiguresAreRefusedNamingTheFieldOnlineAndLate) {
    const auto before = sales();
    const auto stockBefore = integer("SELECT SUM(quantidade) FROM estoque");
    // Sets a price of its own, unlike item(), so both factors of the line total can be pushed to
    // their limits.
    const auto line = [](double quantity, double price) {
        return json::array({{{"produto_id", kCoffee}, {"quantidade", quantity}, {"preco", price}}});
    };
    const auto cash = [](double received) { return json{{"forma_pagamento", "DINHEIRO"}, {"valor_recebido", received}}; };
    const struct {
        const char* name;
        json items;
        json extra;
        // Searched for as written, accents and underscores included: "preco" and "preço" are
        // different texts, as are "valor_recebido" and "valor recebido". The messages for too
        // large and for negative figures word the field differently, so each case needs its own
        // form.
        const char* named;  // what the detail must name
    } refused[] = {
        {"quantity and price 1e308 (total inf)", line(1e308, 1e308), json::object(), "quantidade"},
        {"quantity above 1,000,000", line(1000000.001, 18.90), json::object(), "quantidade"},
        {"quantity that rounds to 0 thousandths", line(0.0004, 18.90), json::object(), "quantidade"},
        {"price 1e308", line(1, 1e308), json::object(), "preco"},
        {"price a cent above R$ 1.000.000.000,00", line(1, 1000000000.01), json::object(), "preco"},
        {"negative price", line(1, -0.01), json::object(), "preço"},
        {"total above the bound", line(1000000, 1000.01), json::object(), "total"},
        {"total above the bound over two lines",
         json::array({{{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", 600000000}},
                      {{"produto_id", kCheese}, {"quantidade", 1}, {"preco", 600000000}}}),
         json::object(), "total"},
        {"cash of 1e299 received", line(1, 18.90), cash(1e299), "valor_recebido"},
        {"cash received a cent above the bound", line(1, 18.90), cash(1000000000.01), "valor_recebido"},
        {"negative cash received", line(1, 18.90), cash(-5), "valor recebido"},
    };
    for (const auto& c : refused) {
        // Both routes must refuse every row. The suffix in the name tells which one failed.
        for (const bool late : {false, true}) {
            const auto answer = sellAs(late, sale(1, c.items, c.extra));
            const std::string name = std::string(c.name) + (late ? " (late)" : "");
            EXPECT_EQ(answer.status, 422) << name << ": " << answer.text;
            EXPECT_NE(answer.body.value("detail", "").find(c.named), std::string::npos) << name << ": " << answer.text;
        }
    }
    // Beyond what a double holds, as the JSON text may carry it: the body
    // is not read at all.
    const auto huge = callText("POST", "/vendas", token("caixa"),
                               R"({"unidade_id":1,"forma_pagamento":"PIX","itens":[{"produto_id":1,"quantidade":1e400}]})");
    // 400 and not 422: the request fails while its text is being read, before any rule about sales
    // can look at a field.
    EXPECT_EQ(huge.status, 400) << huge.text;
    EXPECT_EQ(sales(), before);
    EXPECT_EQ(integer("SELECT SUM(quantidade) FROM estoque"), stockBefore);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM vendas WHERE NOT (total BETWEEN 0 AND 100000000000)"), 0);
}

TEST_F(SaleTest, FiguresAtTheBoundsAreAccepted) {
    const struct {
        const char* name;
        json items;
        json extra;
        // Shows the order of rounding. 0.3354 kg is first cut to 0.335, and 0.335 x 49.90 =
        // 16.7165 gives 16.72; the quantity as sent would give 16.74. A gram is 0.0499, which
        // rounds up to 0.05 and not down to nothing.
        double total;
        std::int64_t quantity;  // stored for the first item, in thousandths
    } accepted[] = {
        // A service: a million of it moves no stock.
        {"a total of exactly R$ 1.000.000.000,00, paid in cash",
         json::array({{{"produto_id", kDelivery}, {"quantidade", 1000000}, {"preco", 1000}}}),
         {{"forma_pagamento", "DINHEIRO"}, {"valor_recebido", 1000000000}}, 1000000000, 1000000000},
        {"a gram of cheese", json::array({item(kCheese, 0.001)}), json::object(), 0.05, 1},
        {"a quantity with a fourth decimal is kept to thousandths", json::array({item(kCheese, 0.3354)}),
         json::object(), 16.72, 335},
    };
    for (const auto& c : accepted) {
        const auto answer = sell(sale(1, c.items, c.extra));
        ASSERT_EQ(answer.status, 201) << c.name << ": " << answer.text;
        EXPECT_DOUBLE_EQ(answer.body["total"].get<double>(), c.total) << c.name;
        // Reads the stored quantity, since the total alone could hide how it was kept: a million
        // units must be 1000000000 thousandths.
        EXPECT_EQ(integer("SELECT quantidade FROM venda_itens WHERE venda_id = " + answer.body["venda_id"].dump() +
                          " ORDER BY id LIMIT 1"),
                  c.quantity)
            << c.name;
    }
}

TEST_F(SaleTest, TheSellerMustBeActiveAndOfTheSalesUnitOrOfEveryUnit) {
    // Demo sellers: 1 and 2 of unit 1, 3 of unit 2, 4 of every unit.
    exec("INSERT INTO vendedores (id, unidade_id, nome, ativo) VALUES (5, 1, 'Vendedor antigo', 0)");
    // A seller of another unit is refused on both routes, because no delay explains it. Being
    // inactive is refused online only, as it may have happened after the sale.
    const struct {
        const char* name;
        int seller;
        bool late;
        int status;
    } cases[] = {
        {"of the sale's unit", 1, false, 201},
        {"of every unit", 4, false, 201},
        {"of another unit", 3, false, 422},
        {"of another unit, late", 3, true, 422},
        {"that does not exist", 999, false, 422},
        {"inactive", 5, false, 422},
        // Deactivated while the sale waited offline: the delay does not undo it.
        {"inactive, late", 5, true, 201},
    };
    for (const auto& c : cases) {
        const auto before = sales();
        const auto answer = sellAs(c.late, sale(1, json::array({item(kCoffee, 1)}), {{"vendedor_id", c.seller}}));
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        // The comparison counts as 1 or 0, so one line covers both outcomes: one more sale when
        // accepted, none when refused.
        EXPECT_EQ(sales(), before + (c.status == 201)) << c.name;
        if (c.status == 201) {
            // The seller must also be stored with the sale, not just checked and dropped.
            EXPECT_EQ(integer("SELECT vendedor_id FROM vendas WHERE id = " + answer.body["venda_id"].dump()), c.seller);
        }
    }
}

// caixa has no vendas_desconto; gerente has it. Coffee costs 18.90.
TEST_F(SaleTest, APriceBelowTheCatalogueNeedsTheDiscountPermission) {
    // The limit is the catalogue price itself: 18.90 and anything above it pass for everyone, and
    // 18.89 already needs the permission. Sending the sale as late changes nothing here, since
    // coffee had no lower price before.
    const struct {
        const char* name;
        const char* user;
        double price;
        bool late;
        int status;
    } cases[] = {
        {"catalogue price", "caixa", 18.90, false, 201},
        {"above the catalogue", "caixa", 25, false, 201},
        {"price 0 without the permission", "caixa", 0, false, 403},
        {"a cent off without the permission", "caixa", 18.89, false, 403},
        {"a replay mark buys no discount", "caixa", 10, true, 403},
        {"price 0 with the permission", "gerente", 0, false, 201},
        {"a discount with the permission, late", "gerente", 10, true, 201},
    };
    for (const auto& c : cases) {
        const auto before = sales();
        const auto answer =
            sellAs(c.late, sale(1, json::array({{{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", c.price}}})), c.user);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        EXPECT_EQ(sales(), before + (c.status == 201)) << c.name;
    }
    // Posted again outside the table to check the whole message, which names the product and shows
    // both prices in the Brazilian format, 0 as R$ 0,00 included.
    const auto refused = sell(sale(1, json::array({{{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", 0}}})));
    EXPECT_EQ(refused.body["detail"],
              "Sem permissão para conceder desconto: o preço de Café torrado 500 g (R$ 0,00) está abaixo do preço de "
              "tabela (R$ 18,90).");

    // Gives the permission to this one user. A price of 10 is far below 18.90, so only this row
    // can let the next sale through.
    exec("INSERT INTO usuario_permissoes SELECT id, 'vendas_desconto', 1 FROM usuarios WHERE usuario = 'caixa'");
    EXPECT_EQ(sell(sale(1, json::array({{{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", 10}}}))).status, 201)
        << "granted to the cashier";
}

// A sale made offline at the price of its day arrives after a raise: it is
// not a discount. A price the product never had lately still is.
TEST_F(ExactlyOnceTest, ALateSaleAtThePriceOfItsDayIsNoDiscount) {
    // In cents: a raise from 18.90 to 25.00. No other step is needed for the old price to be
    // known, as the late sale at 18.90 below is accepted after this UPDATE alone.
    exec("UPDATE produtos SET preco = 2500 WHERE id = 1");
    const auto coffeeAt = [](double price) {
        return json::array({{{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", price}}});
    };
    const struct {
        const char* name;
        double price;
        bool late;
        int status;
    } cases[] = {
        {"late, at the price before the raise", 18.90, true, 201},
        {"late, at the new price", 25, true, 201},
        {"late, below any price it had", 18.89, true, 403},
        {"online, at the price before the raise", 18.90, false, 403},
    };
    // All are sent as caixa, who may give no discount, so acceptance rests on the price alone.
    // 18.89 is a cent under the lower of the two prices and fails even when late.
    for (const auto& c : cases) EXPECT_EQ(sellAs(c.late, sale(1, coffeeAt(c.price))).status, c.status) << c.name;
    // Replaced more than 30 days ago: no sale waits that long.
    exec("UPDATE produto_precos_anteriores SET substituido_em = '2000-01-01T00:00:00'");
    // The first case of the table once more, with only the age of the old price changed: now 18.90
    // is measured against 25.00 and refused.
    EXPECT_EQ(sellLate(sale(1, coffeeAt(18.90))).status, 403);
}

// The operation id is the client's; a sale of a unit the sender may not see
// is never answered to them.
TEST_F(ExactlyOnceTest, AnotherUnitsOperationIdIsRefusedWithoutShowingItsSale) {
    // The sale to be kept from view: made in unit 2 by gerente, since the default user cannot sell
    // there.
    const auto theirs = sell(sale(2, json::array({item(kCoffee, 3)}), {{"client_operation_id", "op-loja-2"}}), "gerente");
    ASSERT_EQ(theirs.status, 201) << theirs.text;
    const auto before = sales();
    const auto stockBefore = stock(kCoffee, 1);

    // The default user sends the known id twice. With unit 1 in the body the request is within
    // reach and meets the other unit's operation, hence 409. With unit 2 it is stopped at the
    // unit, hence 403.
    for (const int unit : {1, 2}) {
        const auto answer = sell(sale(unit, json::array({item(kCoffee, 1)}), {{"client_operation_id", "op-loja-2"}}));
        if (unit == 2) {
            EXPECT_EQ(answer.status, 403) << "the body's own unit is out of reach: " << answer.text;
            continue;
        }
        EXPECT_EQ(answer.status, 409) << answer.text;
        // The answer may hold a single field, the detail, so nothing about the sale can come along
        // in another one.
        EXPECT_EQ(answer.body.size(), 1u) << answer.text;
        // Neither its id, its unit nor its total: no figure at all.
        const std::string detail = answer.body.value("detail", "");
        EXPECT_EQ(detail.find_first_of("0123456789"), std::string::npos) << detail;
        EXPECT_EQ(detail.find("Loja"), std::string::npos) << detail;
    }
    // These two checks belong before the next sale, which adds a row and takes coffee from the
    // same deposit.
    EXPECT_EQ(sales(), before);
    EXPECT_EQ(stock(kCoffee, 1), stockBefore);

    // Anyone who reaches the sale's unit gets the original answer: the same
    // operation sent again, perhaps with another session.
    const auto mine = sell(sale(1, json::array({item(kCoffee, 1)}), {{"client_operation_id", "op-loja-1"}}));
    ASSERT_EQ(mine.status, 201) << mine.text;
    // Starts with the user who made the sale and goes on to three others. All get the same body,
    // so the answer depends on reaching the unit and not on who sent the operation first.
    for (const char* user : {"caixa", "vendedor", "gerente", "admin"}) {
        const auto again = sell(sale(1, json::array({item(kCoffee, 1)}), {{"client_operation_id", "op-loja-1"}}), user);
        EXPECT_EQ(again.status, 200) << user << ": " << again.text;
        EXPECT_EQ(again.body, mine.body) << user;
    }
    // The unit 2 sale is still answered to someone who reaches it. The body now asks for 1 coffee
    // where the first had 3, and the first answer comes back all the same.
    EXPECT_EQ(sell(sale(2, json::array({item(kCoffee, 1)}), {{"client_operation_id", "op-loja-2"}}), "gerente").body,
              theirs.body);
}

}  // namespace
}  // namespace mervana::service::testing
