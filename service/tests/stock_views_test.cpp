// The stock views: which goods are critical against their minimum and what
// they are worth, the stock valued at cost and at sale price, lots classified
// by expiry in the shop's days, creating and deleting lots, and the scope of
// every read (unit, deposit, search, rights).

#include "service/tests/support/service_fixture.hpp"

#include <string>
#include <vector>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo data: product n has 20 + (7n + 13d) % 80 units in deposit d, except
// every ninth product, which has 4. Deposits 1 ("Depósito principal") and 2
// ("Prateleira da loja") are unit 1's, 3 and 4 unit 2's. Coffee (1, cost
// 11,90, price 18,90): 40 and 53 in unit 1. Milk (9, cost 3,90, price 5,79):
// 4 each. Cheese (10, by the kilo, cost 32,00, price 49,90): 23 and 36.
// Cream crackers (18): 4 each. Home delivery (50) is a service.
constexpr int kCoffee = 1, kMilk = 9, kCheese = 10, kCrackers = 18, kDelivery = 50, kYeast = 900;

// Base for the fixtures below: it adds no data of its own, so a test on it directly sees the
// balances and minima as the demo data leaves them. The derived fixtures change the database or
// the clock in their constructors, which GoogleTest runs anew for each test.
class StockViewsTest : public ServiceTest {
protected:
    // Returns the whole answer, not just the body, so the same helper serves the cases that expect
    // a refusal. It always sends a token; the case without one has to go through call directly.
    Answer get(const std::string& target, const std::string& user = "gerente") const {
        return call("GET", target, token(user));
    }
    // Names of the rows, in the order answered.
    static std::vector<std::string> names(const json& rows, const char* key = "nome") {
        // Order and duplicates survive, so comparing the result with an expected list checks the
        // sorting as well as the filter. LotsTest passes codigo_lote as the key to compare lots
        // instead of products.
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r[key].get<std::string>());
        return out;
    }
};

// Only a few minima are set: coffee at 40 (deposit 1 holds exactly 40),
// milk at 5, and a new product at 2 that never had stock. The cream crackers
// are below theirs but inactive; the delivery has one but is a service.
class CriticalStockTest : public StockViewsTest {
protected:
    // Quantities are stored in thousandths, so 40000 is a minimum of 40 units. Money is stored in
    // cents, so the yeast's 250 and 450 are 2,50 and 4,50.
    CriticalStockTest() {
        // The blanket reset has to come first, or it would wipe the minima set after it. Goods
        // left at zero stay out of the lists because their demo balances are all above zero.
        exec("UPDATE produtos SET estoque_minimo = 0");
        exec("UPDATE produtos SET estoque_minimo = 40000 WHERE id = 1");
        // 5 lies between the 4 litres of one deposit and the 8 of the unit's two, so milk is
        // critical when a deposit is chosen and not when the unit is read as a whole.
        exec("UPDATE produtos SET estoque_minimo = 5000 WHERE id = 9");
        // With 4 in stock against a minimum of 10, only the inactive flag keeps the crackers out
        // of the answer.
        exec("UPDATE produtos SET estoque_minimo = 10000, ativo = 0 WHERE id = 18");
        exec("UPDATE produtos SET estoque_minimo = 5000 WHERE id = 50");
        // No balance row is added for this product, so the view must count a missing balance as
        // zero to list it: 0 is below 2. Being worth nothing, it never changes a total. The
        // columns left out take their defaults, and the cases rely on these making it an active
        // good.
        exec("INSERT INTO produtos (id, codigo, codigo_barras, nome, custo, preco, estoque_minimo) "
             "VALUES (900, 'P0900', '7891000000900', 'Fermento químico 100 g', 250, 450, 2000)");
    }
};

// Pins the balances that the other cases take for granted, so a change in the demo data shows up
// here and not only as a puzzling total elsewhere.
TEST_F(CriticalStockTest, TheFixtureHoldsTheBalancesTheCasesCountOn) {
    // The formula gives 20 + (7 + 13) % 80 = 40 for deposit 1 and 20 + (7 + 26) % 80 = 53 for
    // deposit 2, read here in thousandths.
    EXPECT_EQ(stock(kCoffee, 1), 40000);
    EXPECT_EQ(stock(kCoffee, 2), 53000);
    EXPECT_EQ(stock(kMilk, 1), 4000);
    EXPECT_EQ(stock(kMilk, 2), 4000);
    EXPECT_EQ(stock(kMilk, 3), 4000);
    EXPECT_EQ(stock(kCrackers, 1), 4000);
    // The remainder wraps for cheese: 70 + 13 = 83 leaves 3, so 23 kg; 70 + 26 = 96 leaves 16, so
    // 36 kg.
    EXPECT_EQ(stock(kCheese, 1), 23000);
    EXPECT_EQ(stock(kCheese, 2), 36000);
}

// Each case checks the rows and the total of one query together. The total covers only the rows
// found, so it follows the search: 491,60 for deposit 1 falls to 476,00 when only coffee matches
// and to 15,60 when only milk does.
TEST_F(CriticalStockTest, GoodsAtOrBelowTheirMinimumInTheScopeWithTheirValueAtCost) {
    const struct {
        const char* name;
        const char* query;
        std::vector<std::string> rows;
        // In the currency's main unit, as the answer gives it, not in the cents the database
        // holds.
        double atCost;
    } cases[] = {
        // Coffee at exactly its minimum counts; 4 x 3,90 + 40 x 11,90 = 491,60.
        {"deposit 1", "unidade_id=1&busca=&deposito_id=1",
         {"Café torrado 500 g", "Fermento químico 100 g", "Leite integral 1 L"}, 491.60},
        // 53 coffees are above 40: only milk (15,60) and the yeast.
        {"deposit 2", "unidade_id=1&busca=&deposito_id=2", {"Fermento químico 100 g", "Leite integral 1 L"}, 15.60},
        // The unit's deposits together: coffee 93 and milk 8 are above their minima.
        {"whole unit", "unidade_id=1&busca=", {"Fermento químico 100 g"}, 0},
        {"whole unit, no search key", "unidade_id=1", {"Fermento químico 100 g"}, 0},
        {"other unit's deposit", "unidade_id=2&busca=&deposito_id=3", {"Fermento químico 100 g", "Leite integral 1 L"},
         15.60},
        {"search folded", "unidade_id=1&busca=LEITE&deposito_id=1", {"Leite integral 1 L"}, 15.60},
        {"search without accents", "unidade_id=1&busca=cafe&deposito_id=1", {"Café torrado 500 g"}, 476.00},
        {"search by code", "unidade_id=1&busca=p0900&deposito_id=1", {"Fermento químico 100 g"}, 0},
        {"search by barcode", "unidade_id=1&busca=7891000000009&deposito_id=1", {"Leite integral 1 L"}, 15.60},
        {"search finding none", "unidade_id=1&busca=zzz", {}, 0},
        {"an inactive product is not listed", "unidade_id=1&busca=cracker&deposito_id=1", {}, 0},
        {"a service is not listed", "unidade_id=1&busca=entrega", {}, 0},
    };
    // The cases only read, so their order does not matter and one database serves them all.
    for (const auto& c : cases) {
        const auto answer = get(std::string("/estoque-v28/critico?") + c.query);
        // A refusal has no rows to read, so a wrong status ends the test here, with the case's
        // name and the answer's text, before the body is used.
        ASSERT_EQ(answer.status, 200) << c.name << ": " << answer.text;
        EXPECT_EQ(names(answer.body["linhas"]), c.rows) << c.name;
        EXPECT_DOUBLE_EQ(answer.body["patrimonio_custo"].get<double>(), c.atCost) << c.name;
    }
}

// Compares the whole row, so a field added, dropped or renamed fails as surely as a wrong figure.
// The stored 4000 thousandths must come out as 4 and the stored 390 cents as 3.9.
TEST_F(CriticalStockTest, ARowCarriesTheProductsFiguresAsDecimals) {
    const auto answer = get("/estoque-v28/critico?unidade_id=1&busca=leite&deposito_id=1");
    ASSERT_EQ(answer.status, 200) << answer.text;
    // The row is taken by index next, which is only valid once the array is known to hold it.
    ASSERT_EQ(answer.body["linhas"].size(), 1u);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. Numbers compare by value in nlohmann::json, so 4 here matches an answer of 4.0.
    EXPECT_EQ(answer.body["linhas"][0], (json{{"id", kMilk},
                                              {"codigo", "P0009"},
                                              {"nome", "Leite integral 1 L"},
                                              {"quantidade", 4},
                                              {"estoque_minimo", 5},
                                              {"custo", 3.9},
                                              {"preco", 5.79}}));
    // A fraction of a minimum: 4 is below 4.001 and above 3.999.
    exec("UPDATE produtos SET estoque_minimo = 4001 WHERE id = 9");
    EXPECT_EQ(get("/estoque-v28/critico?unidade_id=1&deposito_id=1&busca=leite").body["linhas"].size(), 1u);
    // Together the two minima show that the comparison keeps the thousandths: rounded to whole
    // units, both would equal the 4 in stock and both would list the milk.
    exec("UPDATE produtos SET estoque_minimo = 3999 WHERE id = 9");
    EXPECT_EQ(get("/estoque-v28/critico?unidade_id=1&deposito_id=1&busca=leite").body["linhas"].size(), 0u);
}

TEST_F(CriticalStockTest, AnExitBelowTheMinimumMakesAProductCritical) {
    // Coffee in deposit 2: 53, minimum 40; 13.5 out leaves 39.5.
    EXPECT_EQ(get("/estoque-v28/critico?unidade_id=1&busca=cafe&deposito_id=2").body["linhas"].size(), 0u);
    // The exit goes through the service and not through SQL, so this also shows that the view
    // reads the balance an adjustment leaves: 53000 - 13500 = 39500 thousandths.
    const auto out = call("POST", "/estoque/ajuste", token("gerente"),
                          {{"unidade_id", 1}, {"deposito_id", 2}, {"produto_id", kCoffee}, {"quantidade", 13.5},
                           {"tipo", "SAIDA"}});
    ASSERT_EQ(out.status, 201) << out.text;
    const auto answer = get("/estoque-v28/critico?unidade_id=1&busca=cafe&deposito_id=2");
    ASSERT_EQ(answer.body["linhas"].size(), 1u);
    EXPECT_DOUBLE_EQ(answer.body["linhas"][0]["quantidade"].get<double>(), 39.5);
    // 39.5 x 11,90 = 470,05.
    EXPECT_DOUBLE_EQ(answer.body["patrimonio_custo"].get<double>(), 470.05);
}

// The added eighth of a kilo makes a value that does not end on a whole cent, which is what puts
// the rounding of the sale value to the test.
TEST_F(StockViewsTest, TheStockValueAtCostAndSalePrice) {
    // Half a kilo and an eighth more cheese in deposit 1: 23.125 kg.
    const auto in = call("POST", "/estoque/ajuste", token("gerente"),
                         {{"unidade_id", 1}, {"deposito_id", 1}, {"produto_id", kCheese}, {"quantidade", 0.125},
                          {"tipo", "ENTRADA"}});
    ASSERT_EQ(in.status, 201) << in.text;
    // This view answers with a bare array, unlike the critical one, which wraps its rows in linhas
    // beside the total. Each row carries its own two values instead.
    const auto cheese = get("/patrimonio-v28?unidade_id=1&busca=queijo&deposito_id=1");
    ASSERT_EQ(cheese.status, 200) << cheese.text;
    // 23.125 x 32,00 = 740,00; 23.125 x 49,90 = 1.153,9375, to the cent 1.153,94.
    EXPECT_EQ(cheese.body, (json::array({{{"id", kCheese},
                                          {"codigo", "P0010"},
                                          {"nome", "Queijo muçarela"},
                                          {"quantidade", 23.125},
                                          {"custo", 32},
                                          {"preco", 49.9},
                                          {"valor_custo", 740},
                                          {"valor_venda", 1153.94}}})));
    const struct {
        const char* name;
        const char* query;
        std::vector<std::string> rows;
        // Both run parallel to rows: entry i holds the values expected for row i, so the three
        // lists of a case must have the same length.
        std::vector<double> atCost, atPrice;
    } cases[] = {
        // 59.125 kg: 1.892,00 and 2.950,3375 -> 2.950,34.
        {"cheese in the whole unit", "unidade_id=1&busca=queijo", {"Queijo muçarela"}, {1892.00}, {2950.34}},
        // 8 litres: 31,20 and 46,32.
        {"milk in the whole unit", "unidade_id=1&busca=leite", {"Leite integral 1 L"}, {31.20}, {46.32}},
        {"a service holds no stock", "unidade_id=1&busca=entrega", {}, {}, {}},
        {"a product that never had stock", "unidade_id=1&busca=fermento", {}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto answer = get(std::string("/patrimonio-v28?") + c.query);
        ASSERT_EQ(answer.status, 200) << c.name << ": " << answer.text;
        EXPECT_EQ(names(answer.body), c.rows) << c.name;
        // The comparison of names above only records a failure and goes on; this one stops the
        // test, so the loop cannot index past the rows that came back.
        ASSERT_EQ(answer.body.size(), c.rows.size()) << c.name;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_DOUBLE_EQ(answer.body[i]["valor_custo"].get<double>(), c.atCost[i]) << c.name;
            EXPECT_DOUBLE_EQ(answer.body[i]["valor_venda"].get<double>(), c.atPrice[i]) << c.name;
        }
    }
}

TEST_F(StockViewsTest, TheStockValueListsTheGoodsWithStockInNameOrderAndNoneBelowZero) {
    // Deposit 2 of unit 1 holds every good of the demo (49 of them, the
    // service aside): all listed in the catalogue's order, by name regardless
    // of case ("arroz" before "Açúcar", as the catalogue lists them).
    const auto all = get("/patrimonio-v28?unidade_id=1&busca=&deposito_id=2");
    ASSERT_EQ(all.status, 200) << all.text;
    // Stock is positive for every good in the deposit, so the count also proves that no page limit
    // cuts the list short of 49.
    ASSERT_EQ(all.body.size(), 49u);
    EXPECT_EQ(all.body[0]["nome"], "Alface crespa");
    EXPECT_EQ(all.body[1]["nome"], "Arroz tipo 1 5 kg");
    // The ç is compared by its UTF-8 bytes, which come after every ASCII letter, so "Aç" follows
    // "Ar" even though a dictionary would put it first.
    EXPECT_EQ(all.body[2]["nome"], "Açúcar cristal 1 kg");
    // A late offline sale left milk at -1 in deposit 2: it is worth nothing
    // there, and the unit's 4 - 1 = 3 litres are worth 11,70 at cost.
    exec("UPDATE estoque SET quantidade = -1000 WHERE produto_id = 9 AND deposito_id = 2");
    // Compared with an empty array, so a null or an object in its place would fail too.
    EXPECT_EQ(get("/patrimonio-v28?unidade_id=1&busca=leite&deposito_id=2").body, json::array());
    const auto unit = get("/patrimonio-v28?unidade_id=1&busca=leite");
    ASSERT_EQ(unit.body.size(), 1u);
    // The deposits are summed before goods without stock are left out. Dropping the negative
    // deposit first would give 4 litres and 15,60 instead of 3 and 11,70.
    EXPECT_DOUBLE_EQ(unit.body[0]["quantidade"].get<double>(), 3);
    EXPECT_DOUBLE_EQ(unit.body[0]["valor_custo"].get<double>(), 11.70);
}

// Runs the same cases against all three views, so a rule about scope or parameters changed in one
// of them alone is caught.
TEST_F(StockViewsTest, EveryViewKeepsToTheUsersUnitsAndChecksItsParameters) {
    const std::string tooLong(101, 'a');
    const char* views[] = {"/estoque-v28/critico", "/patrimonio-v28", "/lotes-v28"};
    const struct {
        const char* name;
        const char* user;
        std::string query;
        // The codes keep to a pattern: 400 for a parameter that is missing or malformed, 422 for a
        // readable deposit that is not one of the unit's, 403 for a unit or a right the user
        // lacks.
        int status;
    } cases[] = {
        {"no unit", "gerente", "busca=", 400},
        {"deposit of another unit", "gerente", "unidade_id=1&deposito_id=3", 422},
        {"unknown deposit", "gerente", "unidade_id=1&deposito_id=99", 422},
        {"deposit not a number", "gerente", "unidade_id=1&deposito_id=um", 400},
        {"search of 101 characters", "gerente", "unidade_id=1&busca=" + tooLong, 400},
        // The stock keeper serves unit 2 only, and cannot reach unit 1's
        // deposits through its own unit either.
        {"other unit", "estoquista", "unidade_id=1", 403},
        {"other unit's deposit under its own unit", "estoquista", "unidade_id=2&deposito_id=1", 422},
        {"without the right to see products", "financeiro", "unidade_id=1", 403},
        {"own unit", "estoquista", "unidade_id=2&busca=&deposito_id=3", 200},
    };
    for (const char* view : views) {
        for (const auto& c : cases) {
            // No situation or alert days are sent, so the lots view must accept their absence for
            // the last case to reach 200.
            const auto answer = get(std::string(view) + "?" + c.query, c.user);
            EXPECT_EQ(answer.status, c.status) << view << ", " << c.name << ": " << answer.text;
        }
        // The query is valid in itself, so the 401 can only come from the missing token.
        EXPECT_EQ(call("GET", std::string(view) + "?unidade_id=1").status, 401) << view;
    }
}

// The shop's clock stands at 23:59 of 15 March 2030 in São Paulo (02:59 of
// the 16th in UTC), so a day taken from UTC would be a day late.
class LotsTest : public StockViewsTest {
protected:
    // Set before the test body runs, so lots are created and classified on the same day and the
    // fixed expiry dates below keep their distance from it.
    LotsTest() { standClockAt("2030-03-16T02:59:00"); }

    Answer newLot(json extra, const std::string& user = "gerente") const {
        // A complete, acceptable lot, so that a test names only the field it is about. The empty
        // validade stands for no expiry and ends up classified as SEM VALIDADE.
        json body = {{"unidade_id", 1},     {"deposito_id", 1}, {"produto_id", kMilk},
                     {"codigo_lote", "L1"}, {"validade", ""},   {"quantidade", 0},
                     {"observacao", ""}};
        // A merge patch replaces the keys it names, and a key set to null is removed from the
        // body. That is how the "no code" case sends a request without codigo_lote.
        body.merge_patch(extra);
        return call("POST", "/lotes", token(user), body);
    }
    // Meant for a lot that was created: callers assert status 201 first, since a refusal carries
    // no id.
    std::int64_t lotId(const Answer& a) const { return a.body["id"].get<std::int64_t>(); }
    // One lot of each class with the default 30 days, and one of unit 2.
    void addLots() {
        // What an entry leaves out comes from newLot, so EM-31-DIAS is an empty lot of milk in
        // deposit 1. From 15 March, 16 days reach the 31st and 14 more reach 14 April, the 30th
        // day; 15 April is the 31st.
        const json lots[] = {
            {{"codigo_lote", "VENCEU-ONTEM"}, {"validade", "2030-03-14"}, {"quantidade", 2}},
            {{"codigo_lote", "VENCE-HOJE"}, {"validade", "2030-03-15"}, {"produto_id", kCoffee}},
            {{"codigo_lote", "EM-30-DIAS"}, {"validade", "2030-04-14"}, {"quantidade", 1.5}, {"produto_id", kCheese}},
            {{"codigo_lote", "EM-31-DIAS"}, {"validade", "2030-04-15"}},
            {{"codigo_lote", "SEM-DATA"}, {"deposito_id", 2}, {"produto_id", kCoffee}},
            {{"codigo_lote", "OUTRA-LOJA"}, {"unidade_id", 2}, {"deposito_id", 3}, {"validade", "2030-01-01"}},
        };
        // A failed ASSERT leaves only this helper, not the test that called it. The caller goes
        // on, and its own check on the number of lots then stops it.
        for (const auto& lot : lots) ASSERT_EQ(newLot(lot).status, 201) << lot.dump();
    }
    std::vector<std::string> codes(const std::string& query) const {
        // The status is checked with EXPECT because ASSERT needs a function returning void, and
        // this one returns the list.
        const auto answer = get("/lotes-v28?" + query);
        EXPECT_EQ(answer.status, 200) << query << ": " << answer.text;
        return names(answer.body, "codigo_lote");
    }
};

TEST_F(LotsTest, LotsAreClassifiedByTheShopsDayAndTheAlertDays) {
    addLots();
    const auto all = get("/lotes-v28?unidade_id=1&busca=&situacao=TODOS&dias_alerta=30");
    ASSERT_EQ(all.status, 200) << all.text;
    // Six lots were added, but OUTRA-LOJA belongs to unit 2 and must not appear. The exact count
    // also keeps the loop below within the array.
    ASSERT_EQ(all.body.size(), 5u);
    // Soonest expiry first, lots without one last.
    const struct { const char* code; const char* product; const char* expiry; double quantity; const char* deposit;
                   const char* situation; } expected[] = {
        {"VENCEU-ONTEM", "Leite integral 1 L", "2030-03-14", 2, "Depósito principal", "VENCIDO"},
        {"VENCE-HOJE", "Café torrado 500 g", "2030-03-15", 0, "Depósito principal", "A VENCER"},
        {"EM-30-DIAS", "Queijo muçarela", "2030-04-14", 1.5, "Depósito principal", "A VENCER"},
        {"EM-31-DIAS", "Leite integral 1 L", "2030-04-15", 0, "Depósito principal", "OK"},
        {"SEM-DATA", "Café torrado 500 g", "", 0, "Prateleira da loja", "SEM VALIDADE"},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& row = all.body[i];
        EXPECT_EQ(row["codigo_lote"], expected[i].code);
        EXPECT_EQ(row["produto"], expected[i].product) << expected[i].code;
        // A lot without expiry is answered with an empty string, although the database holds NULL.
        EXPECT_EQ(row["validade"], expected[i].expiry) << expected[i].code;
        EXPECT_DOUBLE_EQ(row["quantidade"].get<double>(), expected[i].quantity) << expected[i].code;
        EXPECT_EQ(row["deposito"], expected[i].deposit) << expected[i].code;
        // The bounds are inclusive: a lot still counts as A VENCER on its last day and on the 30th
        // day ahead. It is VENCIDO from the day after its date, and OK from the 31st day ahead.
        EXPECT_EQ(row["situacao"], expected[i].situation) << expected[i].code;
        // Only their presence is checked.
        EXPECT_TRUE(row.contains("id") && row.contains("codigo")) << expected[i].code;
    }

    const struct {
        const char* name;
        // The space in a situation has to be encoded as %20 to travel in the URL.
        std::string query;
        std::vector<std::string> codes;
    } cases[] = {
        {"expired", "unidade_id=1&busca=&situacao=VENCIDO&dias_alerta=30", {"VENCEU-ONTEM"}},
        {"expiring in 30 days", "unidade_id=1&busca=&situacao=A%20VENCER&dias_alerta=30", {"VENCE-HOJE", "EM-30-DIAS"}},
        {"expiring in 29 days", "unidade_id=1&busca=&situacao=A%20VENCER&dias_alerta=29", {"VENCE-HOJE"}},
        {"fine with 29 days", "unidade_id=1&busca=&situacao=OK&dias_alerta=29", {"EM-30-DIAS", "EM-31-DIAS"}},
        {"0 days: only today's", "unidade_id=1&busca=&situacao=A%20VENCER&dias_alerta=0", {"VENCE-HOJE"}},
        {"31 days", "unidade_id=1&busca=&situacao=OK&dias_alerta=31", {}},
        {"no alert days: 30", "unidade_id=1&busca=&situacao=A%20VENCER", {"VENCE-HOJE", "EM-30-DIAS"}},
        {"without expiry", "unidade_id=1&busca=&situacao=SEM%20VALIDADE&dias_alerta=30", {"SEM-DATA"}},
        {"deposit 2", "unidade_id=1&busca=&situacao=TODOS&deposito_id=2", {"SEM-DATA"}},
        {"search by product", "unidade_id=1&busca=leite&situacao=TODOS", {"VENCEU-ONTEM", "EM-31-DIAS"}},
        {"search by lot code", "unidade_id=1&busca=hoje&situacao=TODOS", {"VENCE-HOJE"}},
        {"search by product code", "unidade_id=1&busca=P0010", {"EM-30-DIAS"}},
        {"the other unit's", "unidade_id=2&situacao=TODOS", {"OUTRA-LOJA"}},
    };
    // One day more or less moves a single lot across the line: with 29 days EM-30-DIAS turns OK,
    // and with 31 EM-31-DIAS stops being OK, leaving none. The product code search sends no
    // situation and still finds its lot, so leaving it out does not filter.
    for (const auto& c : cases) EXPECT_EQ(codes(c.query), c.codes) << c.name;

    const struct { const char* name; const char* query; } refused[] = {
        {"situation in lower case", "unidade_id=1&situacao=vencido"},
        {"unknown situation", "unidade_id=1&situacao=PERTO"},
        {"negative alert days", "unidade_id=1&dias_alerta=-1"},
        {"alert days above ten years", "unidade_id=1&dias_alerta=3651"},
        {"alert days as text", "unidade_id=1&dias_alerta=trinta"},
    };
    // The situation must match exactly, unlike the search text, where "hoje" finds VENCE-HOJE.
    for (const auto& c : refused) EXPECT_EQ(get(std::string("/lotes-v28?") + c.query).status, 400) << c.name;
    // The largest value accepted, next to the 3651 refused above.
    EXPECT_EQ(get("/lotes-v28?unidade_id=1&dias_alerta=3650").status, 200);
}

TEST_F(LotsTest, ANewLotIsRecordedWithALogLineAndMovesNoStock) {
    // Counted beforehand so the checks below measure only what this creation adds, whatever the
    // demo data already holds.
    const auto movements = integer("SELECT COUNT(*) FROM movimentos_estoque");
    const auto logLines = integer("SELECT COUNT(*) FROM registro_atividades");
    const auto created = newLot({{"codigo_lote", "  A-123  "}, {"validade", "2030-06-30"}, {"quantidade", 12.5},
                                 {"observacao", "Nota 4521"}});
    ASSERT_EQ(created.status, 201) << created.text;
    const auto id = std::to_string(lotId(created));
    // Joining the columns checks the row in one comparison, and a NULL in any of them would make
    // the whole text NULL and fail it. The code is stored without its outer spaces, and 12.5 as
    // 12500 thousandths.
    EXPECT_EQ(text("SELECT unidade_id || '|' || deposito_id || '|' || produto_id || '|' || codigo_lote || '|' || "
                   "validade || '|' || quantidade || '|' || observacao || '|' || usuario_id FROM lotes WHERE id = " + id),
              "1|1|9|A-123|2030-06-30|12500|Nota 4521|" +
                  std::to_string(integer("SELECT id FROM usuarios WHERE usuario = 'gerente'")));
    // The newest line is the one with the highest id. It writes the date day first, while the
    // table keeps it as year, month, day.
    EXPECT_EQ(text("SELECT operacao || '|' || descricao FROM registro_atividades ORDER BY id DESC LIMIT 1"),
              "Lote cadastrado|Lote A-123 de Leite integral 1 L em Depósito principal, 12.500, validade 30/06/2030");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades"), logLines + 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM movimentos_estoque"), movements);
    // The lot says it holds 12.5 litres, yet the balance stays at 4: a lot's quantity is a note
    // beside the stock, not part of it.
    EXPECT_EQ(stock(kMilk, 1), 4000);
    // Without a date nor a quantity: no expiry, nothing in it yet.
    const auto bare = call("POST", "/lotes", token("gerente"),
                           {{"unidade_id", 1}, {"deposito_id", 2}, {"produto_id", kCoffee}, {"codigo_lote", "B"}});
    ASSERT_EQ(bare.status, 201) << bare.text;
    EXPECT_EQ(integer("SELECT COUNT(*) FROM lotes WHERE validade IS NULL AND quantidade = 0 AND id = " +
                      std::to_string(lotId(bare))), 1);
    EXPECT_EQ(balancesOffTheirMovements(), 0);
}

TEST_F(LotsTest, ANewLotIsRefusedForEachInvalidFieldAndRecordsNothing) {
    // Each is one character over its limit of 60 or 200, and plain ASCII, so bytes and characters
    // count the same.
    const std::string longCode(61, 'L'), longNote(201, 'n');
    // Each case spoils one thing in newLot's valid body or changes the user, so the refusal can be
    // traced to it. A case with an empty detail checks the status alone.
    const struct {
        const char* name;
        json extra;
        const char* user;
        int status;
        const char* detail;
    } refused[] = {
        {"code of spaces", {{"codigo_lote", "   "}}, "gerente", 422, "Informe o código do lote."},
        {"no code", {{"codigo_lote", nullptr}}, "gerente", 422, "Informe o código do lote."},
        {"code of 61 characters", {{"codigo_lote", longCode}}, "gerente", 422,
         "O código do lote deve ter no máximo 60 caracteres."},
        {"day that does not exist", {{"validade", "2030-02-30"}}, "gerente", 422,
         "A validade deve ser uma data no formato AAAA-MM-DD."},
        {"day written the Brazilian way", {{"validade", "30/06/2030"}}, "gerente", 422,
         "A validade deve ser uma data no formato AAAA-MM-DD."},
        {"negative quantity", {{"quantidade", -1}}, "gerente", 422, "A quantidade não pode ser negativa."},
        {"quantity above a million", {{"quantidade", 1000000.001}}, "gerente", 422,
         "O campo quantidade deve ser de no máximo 1.000.000."},
        {"quantity as text", {{"quantidade", "3"}}, "gerente", 422, ""},
        {"note of 201 characters", {{"observacao", longNote}}, "gerente", 422,
         "A observação deve ter no máximo 200 caracteres."},
        {"deposit of another unit", {{"deposito_id", 3}}, "gerente", 422,
         "O depósito informado não pertence a esta unidade."},
        {"unknown product", {{"produto_id", 999}}, "gerente", 422, "Produto não encontrado."},
        {"a service", {{"produto_id", kDelivery}}, "gerente", 422,
         "O cadastro Entrega em domicílio é um serviço; serviços não têm lotes."},
        {"unit out of reach", {{"unidade_id", 1}}, "estoquista", 403, "Sem acesso aos dados desta unidade."},
        {"other unit's deposit under its own unit", {{"unidade_id", 2}, {"deposito_id", 1}}, "estoquista", 422,
         "O depósito informado não pertence a esta unidade."},
        {"without the right to adjust stock", {}, "caixa", 403, ""},
    };
    const auto logLines = integer("SELECT COUNT(*) FROM registro_atividades");
    for (const auto& c : refused) {
        const auto answer = newLot(c.extra, c.user);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        if (*c.detail) EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    // Checked once after the whole loop: a single refused request that still wrote a lot or a log
    // line would show here.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM lotes"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades"), logLines);

    exec("UPDATE depositos SET ativo = 0 WHERE id = 2");
    // Comes last because closing the deposit changes the data for whatever follows. Deposit 2 does
    // belong to unit 1, so the refusal is about its being closed, and the message names it.
    const auto closed = newLot({{"deposito_id", 2}});
    EXPECT_EQ(closed.status, 422);
    EXPECT_EQ(closed.body["detail"], "O depósito Prateleira da loja está desativado.");
}

TEST_F(LotsTest, ALotIsDeletedOnceByWhoReachesItsUnit) {
    const auto mine = newLot({{"codigo_lote", "DO-CENTRO"}});
    ASSERT_EQ(mine.status, 201);
    const auto id = std::to_string(lotId(mine));
    // Taken after the creation, which writes a log line of its own, so the later + 1 stands for
    // the deletion only.
    const auto logLines = integer("SELECT COUNT(*) FROM registro_atividades");
    // The stock keeper of unit 2 is told the lot does not exist; the cashier
    // may not delete lots at all.
    EXPECT_EQ(call("DELETE", "/lotes-v28/" + id, token("estoquista")).status, 404);
    EXPECT_EQ(call("DELETE", "/lotes-v28/" + id, token("caixa")).status, 403);
    // Neither refusal may touch the lot or leave a trace in the log.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM lotes WHERE id = " + id), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades"), logLines);

    const auto deleted = call("DELETE", "/lotes-v28/" + id, token("gerente"));
    EXPECT_EQ(deleted.status, 200) << deleted.text;
    EXPECT_EQ(integer("SELECT COUNT(*) FROM lotes WHERE id = " + id), 0);
    // The line names the lot, its product and its deposit, so the log still tells what was removed
    // once the row is gone.
    EXPECT_EQ(text("SELECT operacao || '|' || descricao FROM registro_atividades ORDER BY id DESC LIMIT 1"),
              "Lote excluído|Lote DO-CENTRO de Leite integral 1 L em Depósito principal");
    const auto again = call("DELETE", "/lotes-v28/" + id, token("gerente"));
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body["detail"], "Lote não encontrado.");
    // Still one line after two requests: the repeated deletion finds no lot and must not log a
    // second one.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades"), logLines + 1);
    EXPECT_EQ(codes("unidade_id=1"), std::vector<std::string>{});

    // Unit 2's own stock keeper deletes unit 2's lot.
    const auto theirs = newLot({{"unidade_id", 2}, {"deposito_id", 3}}, "estoquista");
    ASSERT_EQ(theirs.status, 201) << theirs.text;
    // The same user got 404 for unit 1's lot, so that answer came from the unit and not from a
    // missing right to delete.
    EXPECT_EQ(call("DELETE", "/lotes-v28/" + std::to_string(lotId(theirs)), token("estoquista")).status, 200);
    EXPECT_EQ(balancesOffTheirMovements(), 0);
}

}  // namespace
}  // namespace mervana::service::testing
