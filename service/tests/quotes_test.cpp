// Quotes: numbering under concurrent creators, the list and document,
// conversion into one order with the quoted items and prices, and the
// refusals once a quote is converted, cancelled or past its validity.

#include "service/tests/support/service_fixture.hpp"

#include <set>
#include <string>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Posts quotes to the /orcamentos routes, converts or cancels them, and compares the answers with
// the rows left in orcamentos, pedidos_venda and pedido_venda_itens. The tests start from
// quoteBody, whose figures the expected totals are worked from; create returns the new id, which
// convert and cancel then take. create checks its own status, while the other two hand back the
// whole answer, because a refusal from them is as much an expected result as a success. States
// that depend on time passing or on another unit are written straight to the database with exec
// between the calls.
constexpr int kCoffee = 1, kRice = 3;

// Coffee 2 x 20.00 = 40.00 and rice 1.5 x 27.90 = 41.85: 81.85, 1.85 off.
json quoteBody(const std::string& validUntil = "") {
    return {{"unidade_id", 1},
            {"cliente_id", 1},
            {"vendedor_id", 1},
            {"validade_ate", validUntil},
            {"desconto", 1.85},
            {"observacao", "Entrega na sexta."},
            {"itens", json::array({{{"produto_id", kCoffee}, {"quantidade", 2}, {"preco", 20}, {"desconto", 0}},
                                   {{"produto_id", kRice}, {"quantidade", 1.5}, {"preco", 27.9}, {"desconto", 0}}})}};
}

class QuoteTest : public ServiceTest {
protected:
    // The quotes here carry a discount, which only who holds vendas_desconto
    // gives: the demo salesperson is allowed it.
    QuoteTest() {
        // The id is looked up by user name, so a starting database without a user called vendedor
        // would insert no row and raise no error here; the failure would first show as a refused
        // create. GoogleTest builds a new fixture for each test, so this runs once per test.
        exec("INSERT INTO usuario_permissoes SELECT id, 'vendas_desconto', 1 FROM usuarios WHERE usuario = 'vendedor'");
    }
    // Uses EXPECT rather than ASSERT because ASSERT needs a function returning void. After a
    // refusal the test therefore goes on, with id 0 when the answer carries none, and later checks
    // fail as well; the first failure printed is the one to read.
    std::int64_t create(const json& body = quoteBody()) {
        const auto answer = call("POST", "/orcamentos", token("vendedor"), body);
        EXPECT_EQ(answer.status, 201) << answer.text;
        return answer.body.value("id", std::int64_t{0});
    }
    // Returns the answer unchecked, since callers expect 201 for the first conversion and 409 for
    // later or forbidden ones.
    Answer convert(std::int64_t id) const {
        return call("POST", "/orcamentos/" + std::to_string(id) + "/converter-pedido", token("vendedor"));
    }
    Answer cancel(std::int64_t id) const {
        return call("POST", "/orcamentos/" + std::to_string(id) + "/cancelar", token("vendedor"));
    }
};

TEST_F(QuoteTest, EightCreatorsAtOnceGetConsecutiveNumbers) {
    // Read before the creators start, so the expected range does not depend on how many quotes the
    // database already holds. With an empty table, COALESCE turns the NULL maximum into 0 and the
    // range is 1 to 8.
    const auto first = integer("SELECT COALESCE(MAX(id), 0) + 1 FROM orcamentos");
    const auto answers = together(8, [&] { return call("POST", "/orcamentos", token("vendedor"), quoteBody()); });
    // A set drops duplicates: if two creators were given the same number it would hold seven
    // values and differ from the eight expected. A skipped number would show as a value outside
    // the range.
    std::set<std::int64_t> numbers;
    for (const auto& a : answers) {
        // Must stop here on a refusal: the answers are const, and reading a missing "id" from a
        // const json object is undefined behaviour, not a null.
        ASSERT_EQ(a.status, 201) << a.text;
        numbers.insert(a.body["id"].get<std::int64_t>());
    }
    EXPECT_EQ(numbers, (std::set<std::int64_t>{first, first + 1, first + 2, first + 3, first + 4, first + 5, first + 6,
                                               first + 7}));
}

TEST_F(QuoteTest, TheDocumentShowsTheQuotedItemsAndTotals) {
    const auto created = call("POST", "/orcamentos", token("vendedor"), quoteBody());
    ASSERT_EQ(created.status, 201) << created.text;
    // 81.85 of items less the 1.85 discount.
    EXPECT_DOUBLE_EQ(created.body["total"].get<double>(), 80.0);
    const auto id = created.body["id"].get<std::int64_t>();
    // Read by caixa, not by the salesperson who created it: a quote is open to other users of its
    // unit.
    const auto doc = call("GET", "/orcamentos/" + std::to_string(id), token("caixa"));
    ASSERT_EQ(doc.status, 200) << doc.text;
    const auto& head = doc.body["cabecalho"];
    EXPECT_EQ(head["status"], "ABERTO");
    EXPECT_EQ(head["cliente"], text("SELECT nome FROM contatos WHERE id = 1"));
    EXPECT_EQ(head["vendedor"], "Marcos Oliveira");
    EXPECT_EQ(head["unidade"], "Loja Centro");
    EXPECT_DOUBLE_EQ(head["subtotal"].get<double>(), 81.85);
    EXPECT_DOUBLE_EQ(head["desconto"].get<double>(), 1.85);
    EXPECT_EQ(head["validade_ate"], "");
    EXPECT_EQ(head["observacao"], "Entrega na sexta.");
    // An ASSERT, because the lines below index the second item.
    ASSERT_EQ(doc.body["itens"].size(), 2u);
    EXPECT_DOUBLE_EQ(doc.body["itens"][1]["quantidade"].get<double>(), 1.5);
    EXPECT_DOUBLE_EQ(doc.body["itens"][1]["preco_unitario"].get<double>(), 27.9);
    EXPECT_DOUBLE_EQ(doc.body["itens"][1]["total"].get<double>(), 41.85);
    // Another unit's user does not find it.
    EXPECT_EQ(call("GET", "/orcamentos/" + std::to_string(id), token("admin")).status, 200);
    // Moving the quote to unit 2, rather than signing in someone else, keeps the caller the same:
    // caixa got 200 for this id above, so the 404 comes from the unit. The answer is 404 and not
    // 403, so it reads the same as for an id that does not exist.
    exec("UPDATE orcamentos SET unidade_id = 2 WHERE id = " + std::to_string(id));
    EXPECT_EQ(call("GET", "/orcamentos/" + std::to_string(id), token("caixa")).status, 404);
}

TEST_F(QuoteTest, AFractionOfACentIsQuotedAndConvertedAsShown) {
    // 3 x 18,9125 = 56,7375: 56,74, rounded once, half up.
    json body = quoteBody();
    // Without this the 1.85 discount of quoteBody would stay in force and the total would be
    // 54.89.
    body["desconto"] = 0;
    // The price is chosen so that rounding too early shows: cut to cents first, 18.91 x 3 gives
    // 56.73 and 18.92 x 3 gives 56.76, and neither is the 56.74 expected. The line also leaves out
    // "desconto", which is accepted.
    body["itens"] = json::array({{{"produto_id", kCoffee}, {"quantidade", 3}, {"preco", 18.9125}}});
    const auto created = call("POST", "/orcamentos", token("vendedor"), body);
    ASSERT_EQ(created.status, 201) << created.text;
    EXPECT_EQ(created.body["total"], 56.74);
    const auto id = created.body["id"].get<std::int64_t>();
    const auto doc = call("GET", "/orcamentos/" + std::to_string(id), token("vendedor"));
    ASSERT_EQ(doc.status, 200) << doc.text;
    // The unit price keeps its four decimals; the line total is what gets rounded to cents.
    EXPECT_EQ(doc.body["itens"][0]["preco_unitario"], 18.9125);
    EXPECT_EQ(doc.body["itens"][0]["total"], 56.74);

    const auto converted = convert(id);
    ASSERT_EQ(converted.status, 201) << converted.text;
    const auto order = call("GET", "/pedidos-venda/" + std::to_string(converted.body["id"].get<std::int64_t>()),
                            token("admin"));
    ASSERT_EQ(order.status, 200) << order.text;
    // The order must repeat the quote's total to the cent. Working it out again from a price
    // rounded to cents would give 56.73 here, and the customer would be charged something other
    // than what was quoted.
    EXPECT_EQ(order.body["cabecalho"]["total"], 56.74);
    EXPECT_EQ(order.body["itens"][0]["preco_unitario"], 18.9125);
    EXPECT_EQ(order.body["itens"][0]["total"], 56.74);
}

TEST_F(QuoteTest, BadQuotesAreRefused) {
    // Clears the quote's discount because these items are cheap: the unknown product's line is
    // worth 1.00, less than the usual 1.85, so the case could otherwise be refused for its
    // discount instead of its item.
    auto withItems = [](json items) {
        json body = quoteBody();
        body["itens"] = std::move(items);
        body["desconto"] = 0;
        return body;
    };
    // Changes one field and leaves the rest as in a quote that is accepted, so the refusal can be
    // put down to that field.
    auto with = [](const char* key, json value) {
        json body = quoteBody();
        body[key] = std::move(value);
        return body;
    };
    // The discount case sits one cent past the limit, 81.86 against a subtotal of 81.85. Item
    // numbers in the messages count from 1, and for a repeated product the second line is the one
    // named.
    const struct {
        const char* name;
        json body;
        const char* detail;
    } cases[] = {
        {"valid until yesterday", with("validade_ate", shopDate(-1)),
         "A validade do orçamento não pode ser anterior a hoje."},
        {"discount above the subtotal", with("desconto", 81.86),
         "O desconto (R$ 81,86) é maior que o subtotal do orçamento (R$ 81,85)."},
        {"a discount on a line",
         withItems(json::array({{{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", 20}, {"desconto", 1}}})),
         "Item 1: o orçamento não tem desconto por item."},
        {"a product on two lines",
         withItems(json::array({{{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", 20}},
                                {{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", 21}}})),
         "Item 2: o produto Café torrado 500 g já está em outra linha do orçamento."},
        {"an unknown product", withItems(json::array({{{"produto_id", 9999}, {"quantidade", 1}, {"preco", 1}}})),
         "Item 1: produto 9999 não encontrado."},
        {"an unknown client", with("cliente_id", 9999), "Cliente não encontrado."},
    };
    // Compared with the count after the loop, so that a refusal which still left a quote behind is
    // caught.
    const auto before = integer("SELECT COUNT(*) FROM orcamentos");
    for (const auto& c : cases) {
        const auto answer = call("POST", "/orcamentos", token("vendedor"), c.body);
        EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body.value("detail", ""), c.detail) << c.name;
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM orcamentos"), before);
}

TEST_F(QuoteTest, ConversionMakesOneOpenOrderWithTheQuotedItemsAndPrices) {
    // Valid until today, the last day on which a quote can be converted: the validity date itself
    // is included.
    const auto id = create(quoteBody(shopDate(0)));
    const auto converted = convert(id);
    ASSERT_EQ(converted.status, 201) << converted.text;
    const auto order = converted.body["id"].get<std::int64_t>();
    EXPECT_EQ(converted.body["orcamento_id"], id);
    const std::string where = " WHERE id = " + std::to_string(order);
    // Money is stored in whole cents: 8185 less 185 leaves 8000. The quote says nothing about
    // payment, so DINHEIRO in 1 instalment is what the conversion fills in. Joining the columns
    // also catches missing values, since one NULL makes the whole text NULL.
    EXPECT_EQ(text("SELECT status || ' ' || forma_pagamento || ' ' || parcelas || ' ' || subtotal || ' ' || desconto || "
                   "' ' || total || ' ' || cliente_id || ' ' || vendedor_id || ' ' || orcamento_id FROM pedidos_venda" +
                   where),
              "ABERTO DINHEIRO 1 8185 185 8000 1 1 " + std::to_string(id));
    // Unit prices are kept in ten-thousandths of a real.
    EXPECT_EQ(text("SELECT GROUP_CONCAT(produto_id || 'x' || quantidade || '@' || preco || '-' || desconto, ' ') FROM "
                   "(SELECT * FROM pedido_venda_itens WHERE pedido_id = " + std::to_string(order) + " ORDER BY id)"),
              "1x2000@200000-0 3x1500@279000-0");
    // The link is kept on both sides: the order holds orcamento_id and the quote holds
    // convertido_pedido_id, from which the refusal below can name the order.
    EXPECT_EQ(text("SELECT status || ' ' || convertido_pedido_id FROM orcamentos WHERE id = " + std::to_string(id)),
              "CONVERTIDO " + std::to_string(order));

    const auto again = convert(id);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body.value("detail", ""), "Este orçamento já foi transformado no Pedido #" + std::to_string(order) + ".");
    // Conversion is final: a converted quote can no longer be cancelled, which would leave its
    // order without a valid quote.
    EXPECT_EQ(cancel(id).status, 409);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pedidos_venda WHERE orcamento_id = " + std::to_string(id)), 1);
}

TEST_F(QuoteTest, ConvertingAtOnceMakesOneOrder) {
    const auto id = create();
    const auto answers = together(8, [&] { return convert(id); });
    int made = 0, refused = 0;
    for (const auto& a : answers) {
        // Each comparison adds 0 or 1. An answer with some other status, such as a 500, enters
        // neither count, so 1 and 7 together account for all eight.
        made += a.status == 201;
        refused += a.status == 409;
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(refused, 7);
    // Counted in the table too, because an order written by a request that then answered 409 would
    // not show in the statuses.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pedidos_venda WHERE orcamento_id = " + std::to_string(id)), 1);
}

TEST_F(QuoteTest, CancelledAndExpiredQuotesAreNotConverted) {
    // The order of creation matters: cancelled, expired, stillOpen get rising ids, and the list at
    // the end is expected newest first.
    const auto cancelled = create();
    const auto answer = cancel(cancelled);
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(answer.body["status"], "CANCELADO");
    // Cancelling twice is refused with the same text that converting a cancelled quote gives.
    EXPECT_EQ(cancel(cancelled).body.value("detail", ""), "Este orçamento foi cancelado.");

    // Valid until 2020-03-01, set after creation as time would.
    const auto expired = create();
    // Has to go around the routes, as creating a quote with a validity before today is refused.
    exec("UPDATE orcamentos SET validade_ate = '2020-03-01' WHERE id = " + std::to_string(expired));
    const auto stillOpen = create(quoteBody(shopDate(0)));

    // The date stored as 2020-03-01 is shown to the user day first, as 01/03/2020.
    const struct {
        const char* name;
        std::int64_t id;
        const char* detail;
    } refused[] = {
        {"cancelled", cancelled, "Este orçamento foi cancelado."},
        {"expired", expired, "Este orçamento venceu em 01/03/2020: faça um novo orçamento com os preços de hoje."},
    };
    for (const auto& c : refused) {
        const auto a = convert(c.id);
        EXPECT_EQ(a.status, 409) << c.name << ": " << a.text;
        EXPECT_EQ(a.body.value("detail", ""), c.detail) << c.name;
    }
    // Counts the whole table, so it also relies on the starting data having no sales orders.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pedidos_venda"), 0);

    // The list reads an open quote past its day as VENCIDO; one valid
    // through today is still open.
    const auto list = call("GET", "/orcamentos?unidade_id=1", token("caixa"));
    ASSERT_EQ(list.status, 200) << list.text;
    std::string statuses;
    // Builds one text such as "3:ABERTO 2:VENCIDO 1:CANCELADO ", trailing space included, so a
    // single comparison checks the statuses, the order and that no other quote is listed.
    for (const auto& q : list.body) statuses += std::to_string(q["id"].get<std::int64_t>()) + ":" + q["status"].get<std::string>() + " ";
    EXPECT_EQ(statuses, std::to_string(stillOpen) + ":ABERTO " + std::to_string(expired) + ":VENCIDO " +
                            std::to_string(cancelled) + ":CANCELADO ");
}

}  // namespace
}  // namespace mervana::service::testing
