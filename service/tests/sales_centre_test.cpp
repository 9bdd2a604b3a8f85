// The sales centre: a unit's orders and sales in one list, newest first, a
// finalised order shown beside its sale, the search by client, number and
// status, and the bound of the first page.

#include "service/tests/support/order_fixture.hpp"

#include <gtest/gtest.h>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Seeds orders and sales for unit 1, reads them back through GET /central-vendas and compares the
// merged list with rows worked out by hand. Two tests create their rows through the API and then
// overwrite the timestamps with SQL, because the list is sorted by those times and the creation
// clock would leave the order to chance. The bulk test inserts rows directly with spaced times,
// and the last test checks access alone. The timestamps have to be set after the rows exist and
// before the list is read.
class SalesCentreTest : public OrderTest {
protected:
    // The list starts empty: the demo's sales are dropped.
    SalesCentreTest() { exec("DELETE FROM vendas"); }

    // The search goes into the query string as given, so a caller must percent-encode spaces,
    // accents and "#" itself.
    Answer centre(const std::string& search = "", int unit = 1, const std::string& user = "admin") const {
        return call("GET", "/central-vendas?unidade_id=" + std::to_string(unit) + "&busca=" + search, token(user));
    }
    // "PEDIDO#3 VENDA#7 ..." in the list's order.
    std::string rowsOf(const std::string& search) {
        const auto answer = centre(search);
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot be
        // used in a function that returns a string. An empty list gives "".
        EXPECT_EQ(answer.status, 200) << answer.text;
        std::string out;
        for (const auto& row : answer.body)
            out += (out.empty() ? "" : " ") + row["tipo"].get<std::string>() + "#" + row["id"].dump();
        return out;
    }
    // Takes the time as UTC text without a zone suffix, the form the column is compared and shown
    // from.
    void orderAt(std::int64_t id, const std::string& at) {
        exec("UPDATE pedidos_venda SET criado_em = '" + at + "' WHERE id = " + std::to_string(id));
    }
    void saleAt(std::int64_t id, const std::string& at) {
        exec("UPDATE vendas SET vendido_em = '" + at + "' WHERE id = " + std::to_string(id));
    }
};

TEST_F(SalesCentreTest, AFinalisedOrderShowsBesideItsSale) {
    const auto ana = client("Ana Souza");
    // The total expected below is 2 x 18.90 + 27.90 = 65.70.
    const auto id = created(orderBody(json::array({line(kCoffee, 2, 18.90), line(kRice, 1, 27.90)}),
                                      {{"cliente_id", ana}, {"vendedor_id", kMarcos}, {"forma_pagamento", "PRAZO"}}));
    const auto done = finalise(id, {{"caixa_terminal_id", nullptr}});
    ASSERT_EQ(done.status, 201) << done.text;
    const auto sale = done.body["venda_id"].get<std::int64_t>();
    // Stored in UTC, shown by the shop's clock (São Paulo, UTC-3).
    orderAt(id, "2030-01-02T13:05:00");
    // The 59 seconds show that the minute is cut and not rounded: 14:30:59 UTC reads 11:30, not
    // 11:31.
    saleAt(sale, "2030-01-02T14:30:59");

    const auto answer = centre();
    ASSERT_EQ(answer.status, 200) << answer.text;
    // Stops here on a wrong size, because indexing a const json array past its end is undefined.
    ASSERT_EQ(answer.body.size(), 2u) << answer.text;
    // Whole objects are compared, so a missing, extra or renamed field fails too. The sale carries
    // the client, seller and payment form given on the order.
    EXPECT_EQ(answer.body[0], json({{"tipo", "VENDA"},
                                    {"id", sale},
                                    {"data", "02/01/2030 11:30"},
                                    {"origem", "PEDIDO"},
                                    {"cliente", "Ana Souza"},
                                    {"vendedor", "Marcos Oliveira"},
                                    {"unidade", "Loja Centro"},
                                    {"pagamento", "PRAZO"},
                                    {"total", 65.7},
                                    {"status", "CONCLUIDA"}}));
    EXPECT_EQ(answer.body[1], json({{"tipo", "PEDIDO"},
                                    {"id", id},
                                    {"data", "02/01/2030 10:05"},
                                    {"origem", "PEDIDO"},
                                    {"cliente", "Ana Souza"},
                                    {"vendedor", "Marcos Oliveira"},
                                    {"unidade", "Loja Centro"},
                                    {"pagamento", "PRAZO"},
                                    {"total", 65.7},
                                    {"status", "FINALIZADO"}}));
}

TEST_F(SalesCentreTest, TheSearchMatchesClientNumberOrStatus) {
    const auto ana = client("Ana Souza"), fabio = client("Fábio Nunes");
    const json coffee = json::array({line(kCoffee, 1, 18.90)});
    const auto first = created(orderBody(coffee, {{"cliente_id", ana}}));
    const auto second = created(orderBody(coffee, {{"cliente_id", fabio}, {"forma_pagamento", "PRAZO"}}));
    const auto third = created(orderBody(coffee));
    // Written straight into the row, so the origin checked at the end can read "ORÇAMENTO #7"
    // without a conversion being run.
    exec("UPDATE pedidos_venda SET orcamento_id = 7 WHERE id = " + std::to_string(third));
    const auto done = finalise(second, {{"caixa_terminal_id", nullptr}});
    ASSERT_EQ(done.status, 201) << done.text;
    // Orders and sales are numbered on their own: the first sale meets the first order's number.
    ASSERT_EQ(done.body["venda_id"], first);
    // Newest first this gives third order 10:00, sale 09:30, second order 09:00, first order
    // 08:00, which is the sequence the rows below follow.
    orderAt(first, "2030-01-01T08:00:00");
    orderAt(second, "2030-01-01T09:00:00");
    orderAt(third, "2030-01-01T10:00:00");
    saleAt(first, "2030-01-01T09:30:00");
    const std::string o1 = "PEDIDO#" + std::to_string(first), o2 = "PEDIDO#" + std::to_string(second),
                      o3 = "PEDIDO#" + std::to_string(third), v = "VENDA#" + std::to_string(first);

    // Searches are already encoded: %20 is a space, %C3%81 is "Á" and %23 is "#", which unencoded
    // would start a URL fragment.
    const struct {
        std::string search;
        std::string rows;
    } cases[] = {
        {"", o3 + " " + v + " " + o2 + " " + o1},
        {"%20souza%20", o1},                          // trimmed, any case
        {"fabio", v + " " + o2},                      // without the accent
        {"F%C3%81BIO", v + " " + o2},                 // upper case with it
        {"consumidor", o3},                           // no client
        {std::to_string(first), v + " " + o1},  // the number, either kind
        {"%23" + std::to_string(third), o3},  // "#n"
        {"finalizado", o2},
        {"CONCLUIDA", v},
        {"aberto", o3 + " " + o1},
        {"ninguem", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rowsOf(c.search), c.rows) << c.search;
    EXPECT_EQ(centre().body[0]["origem"], "ORÇAMENTO #7");
}

TEST_F(SalesCentreTest, TheNewestFiveHundredAnswerFromBothLists) {
    // Orders 1..400 two minutes apart from the first of 2031, sales 1001..1300
    // at the odd minutes between them.
    exec("WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 400) "
         "INSERT INTO pedidos_venda (id, unidade_id, forma_pagamento, subtotal, total, criado_em) "
         "SELECT n, 1, 'PIX', 100, 100, strftime('%Y-%m-%dT%H:%M:%S', '2031-01-01', '+' || (2 * n) || ' minutes') FROM k");
    exec("WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 300) "
         "INSERT INTO vendas (id, unidade_id, forma_pagamento, subtotal, total, origem, vendido_em, registrada_em) "
         "SELECT 1000 + n, 1, 'PIX', 100, 100, 'PDV', strftime('%Y-%m-%dT%H:%M:%S', '2031-01-01', '+' || (2 * n + 1) "
         "|| ' minutes'), '' FROM k");
    // Another unit's rows never show.
    exec("INSERT INTO pedidos_venda (id, unidade_id, forma_pagamento, subtotal, total, criado_em) "
         "VALUES (999, 2, 'PIX', 1, 1, '2032-01-01T00:00:00')");

    const auto answer = centre();
    ASSERT_EQ(answer.status, 200) << answer.text;
    // 700 rows of unit 1 compete for 500 places, and neither list could fill them alone.
    ASSERT_EQ(answer.body.size(), 500u);
    // Orders 400 to 301 stand alone (minutes 800 to 602), then sale 300,
    // order 300, sale 299... down to order 101; shown three hours behind
    // UTC, São Paulo's time.
    const struct {
        // Position 498 is 199 pairs after position 100, hence sale 1300 - 199 = 1101, at minute
        // 203: 03:23 UTC, shown as 00:23.
        std::size_t at;
        const char* tipo;
        int id;
        const char* data;
    } expected[] = {
        {0, "PEDIDO", 400, "01/01/2031 10:20"}, {99, "PEDIDO", 301, "01/01/2031 07:02"},
        {100, "VENDA", 1300, "01/01/2031 07:01"}, {101, "PEDIDO", 300, "01/01/2031 07:00"},
        {498, "VENDA", 1101, "01/01/2031 00:23"}, {499, "PEDIDO", 101, "01/01/2031 00:22"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(answer.body[e.at]["tipo"], e.tipo) << e.at;
        EXPECT_EQ(answer.body[e.at]["id"], e.id) << e.at;
        EXPECT_EQ(answer.body[e.at]["data"], e.data) << e.at;
    }
    // A search walks the same bounded lists.
    const auto found = centre("aberto");
    ASSERT_EQ(found.status, 200);
    ASSERT_EQ(found.body.size(), 400u);
    EXPECT_EQ(found.body[0]["id"], 400);
}

TEST_F(SalesCentreTest, WhoMayReadWhichUnit) {
    // The same user is refused unit 1 and served unit 2 below, which pins the refusal on the unit
    // and not on the role. The estoquista case covers refusal by role.
    const std::string other = newUser("VENDEDOR", 2);
    const auto signedIn = login(other, kDemoPassword);
    ASSERT_EQ(signedIn.status, 200) << signedIn.text;
    const std::string otherToken = signedIn.body["access_token"];
    EXPECT_EQ(centre("", 1, "caixa").status, 200);
    EXPECT_EQ(centre("", 1, "estoquista").status, 403);
    // Uses call directly because centre takes a user name and fetches the token itself.
    EXPECT_EQ(call("GET", "/central-vendas?unidade_id=1&busca=", otherToken).status, 403);
    EXPECT_EQ(call("GET", "/central-vendas?unidade_id=2&busca=", otherToken).status, 200);
}

}  // namespace
}  // namespace mervana::service::testing
