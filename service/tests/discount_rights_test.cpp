// Selling below the catalogue needs vendas_desconto wherever it is done: at
// the counter, writing or editing an order, writing a quote, and on an order
// or a quote whose discount nobody with the right gave, converting or
// finalising it. A seller's largest discount counts the whole deal against
// the catalogue, the order's own discount included.

#include "service/tests/support/order_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

enum class Op { Counter, OrderWrite, OrderEdit, QuoteWrite, QuoteConversion, Finalisation };

// A deal of coffee (18,90 in the catalogue).
struct Deal {
    json itens;
    double desconto = 0;
    int seller = 0;  // 0: none
};

struct Outcome {
    int status;
    std::string detail;  // for a refusal
};

constexpr char kRefused[] = "Sem permissão para conceder desconto: ";
const std::string kCoffeeAt17 = "o preço de Café torrado 500 g (R$ 17,00) está abaixo do preço de tabela (R$ 18,90)";

json coffee(double quantity, double price, double discount = 0) {
    return {{"produto_id", kCoffee}, {"quantidade", quantity}, {"preco", price}, {"desconto", discount}};
}

class DiscountRightsTest : public OrderTest {
protected:
    // admin holds every right; gerente here everything a manager has but
    // vendas_desconto.
    DiscountRightsTest() {
        exec("INSERT INTO usuario_permissoes SELECT id, 'vendas_desconto', 0 FROM usuarios WHERE usuario = 'gerente'");
        exec("UPDATE estoque SET quantidade = 1000000 WHERE produto_id = 1 AND deposito_id = 1");
        openShift(1);
    }

    json quoteBody(const Deal& d) const {
        return {{"unidade_id", 1}, {"vendedor_id", d.seller ? json(d.seller) : json(nullptr)}, {"validade_ate", ""},
                {"desconto", d.desconto}, {"observacao", ""}, {"itens", d.itens}};
    }
    json dealOrder(const Deal& d) const {
        return orderBody(d.itens, {{"desconto", d.desconto}, {"vendedor_id", d.seller ? json(d.seller) : json(nullptr)}});
    }

    // The deal done by `user` through `op`. What is converted or finalised
    // was written by the administrator; `byCashier` then makes its writer the
    // cashier, who may not discount, as a record written before orders and
    // quotes were checked; `capAfter` lowers the seller's largest discount
    // after the writing.
    Answer run(Op op, const Deal& d, const std::string& user, bool byCashier, int capAfter) {
        const std::string cashier = std::to_string(integer("SELECT id FROM usuarios WHERE usuario = 'caixa'"));
        const auto later = [&](const char* table, std::int64_t id) {
            if (byCashier)
                exec(std::string("UPDATE ") + table + " SET usuario_id = " + cashier + " WHERE id = " + std::to_string(id));
            if (capAfter >= 0) exec("UPDATE vendedores SET desconto_max_pct = " + std::to_string(capAfter) + " WHERE id = 1");
        };
        switch (op) {
        case Op::Counter: {
            json body = {{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"itens", d.itens}};
            if (d.seller) body["vendedor_id"] = d.seller;
            return call("POST", "/vendas", token(user), body);
        }
        case Op::OrderWrite: return create(dealOrder(d), user);
        case Op::OrderEdit: {
            const auto id = created(orderBody(json::array({coffee(1, 18.90)})));
            return call("PUT", "/pedidos-venda/" + std::to_string(id), token(user), dealOrder(d));
        }
        case Op::QuoteWrite: return call("POST", "/orcamentos", token(user), quoteBody(d));
        case Op::QuoteConversion: {
            const auto quote = call("POST", "/orcamentos", token("admin"), quoteBody(d));
            EXPECT_EQ(quote.status, 201) << quote.text;
            const auto id = quote.body.value("id", std::int64_t{0});
            later("orcamentos", id);
            return call("POST", "/orcamentos/" + std::to_string(id) + "/converter-pedido", token(user));
        }
        case Op::Finalisation: {
            const auto id = created(dealOrder(d));
            later("pedidos_venda", id);
            return finalise(id, json::object(), user);
        }
        }
        return {};
    }
};

TEST_F(DiscountRightsTest, BelowTheCatalogueNeedsTheRightEverywhereAndTheSellersCapCountsTheWholeDeal) {
    // 10 x 18,90 = 189,00 at the catalogue. Marcos Oliveira gives up to 10 %.
    const Deal below{json::array({coffee(1, 17)})};
    const Deal lineOff{json::array({coffee(1, 18.90, 1)})};
    const Deal overall{json::array({coffee(1, 18.90)}), 1};
    // 20,00 off 189,00 is 10,582...%, shown rounded up.
    const Deal overCap{json::array({coffee(10, 18.90)}), 20, kMarcos};
    // 18,90 off 189,00 is exactly 10 %.
    const Deal atCap{json::array({coffee(10, 18.90)}), 18.90, kMarcos};
    // At the counter: 10 x 17,00 takes 19,00 off 189,00, 10,052...%.
    const Deal counterOverCap{json::array({coffee(10, 17)}), 0, kMarcos};
    const Outcome made{201, ""};
    const Outcome edited{200, ""};
    const auto refused = [](const std::string& reason) { return Outcome{403, kRefused + reason + "."}; };
    const std::string marcos = "O vendedor Marcos Oliveira pode conceder no máximo ";

    const struct {
        const char* name;
        Op op;
        Deal deal;
        bool byCashier;
        int capAfter;  // -1: unchanged
        Outcome with, without;
    } cases[] = {
        {"counter, price below the list", Op::Counter, below, false, -1, made, refused(kCoffeeAt17)},
        {"counter, seller's cap", Op::Counter, counterOverCap, false, -1,
         {422, marcos + "10,00% de desconto; esta venda tem 10,06%."}, refused(kCoffeeAt17)},
        {"order, price below the list", Op::OrderWrite, below, false, -1, made, refused(kCoffeeAt17)},
        {"order, line discount", Op::OrderWrite, lineOff, false, -1, made,
         refused("o item Café torrado 500 g tem desconto de R$ 1,00")},
        {"order, overall discount", Op::OrderWrite, overall, false, -1, made,
         refused("o pedido tem desconto de R$ 1,00")},
        {"order, seller's cap by the overall discount", Op::OrderWrite, overCap, false, -1,
         {422, marcos + "10,00% de desconto; este pedido tem 10,59%."}, refused("o pedido tem desconto de R$ 20,00")},
        {"edit, price below the list", Op::OrderEdit, below, false, -1, edited, refused(kCoffeeAt17)},
        {"edit, line discount", Op::OrderEdit, lineOff, false, -1, edited,
         refused("o item Café torrado 500 g tem desconto de R$ 1,00")},
        {"edit, overall discount", Op::OrderEdit, overall, false, -1, edited,
         refused("o pedido tem desconto de R$ 1,00")},
        {"edit, seller's cap by the overall discount", Op::OrderEdit, overCap, false, -1,
         {422, marcos + "10,00% de desconto; este pedido tem 10,59%."}, refused("o pedido tem desconto de R$ 20,00")},
        {"quote, price below the list", Op::QuoteWrite, below, false, -1, made, refused(kCoffeeAt17)},
        {"quote, overall discount", Op::QuoteWrite, overall, false, -1, made,
         refused("o orçamento tem desconto de R$ 1,00")},
        {"quote, seller's cap by the overall discount", Op::QuoteWrite, overCap, false, -1,
         {422, marcos + "10,00% de desconto; este orçamento tem 10,59%."},
         refused("o orçamento tem desconto de R$ 20,00")},
        // Converting and finalising stand on the writer's right, or else the user's.
        {"conversion, a discount its writer could give", Op::QuoteConversion, overall, false, -1, made, made},
        {"conversion, price below the list from a cashier", Op::QuoteConversion, below, true, -1, made,
         refused(kCoffeeAt17)},
        {"conversion, overall discount from a cashier", Op::QuoteConversion, overall, true, -1, made,
         refused("o pedido tem desconto de R$ 1,00")},
        {"conversion, seller's cap lowered since", Op::QuoteConversion, atCap, false, 500,
         {422, marcos + "5,00% de desconto; este pedido tem 10,00%."},
         {422, marcos + "5,00% de desconto; este pedido tem 10,00%."}},
        {"finalising, a discount its writer could give", Op::Finalisation, overall, false, -1, made, made},
        {"finalising, price below the list from a cashier", Op::Finalisation, below, true, -1, made,
         refused(kCoffeeAt17)},
        {"finalising, line discount from a cashier", Op::Finalisation, lineOff, true, -1, made,
         refused("o item Café torrado 500 g tem desconto de R$ 1,00")},
        {"finalising, overall discount from a cashier", Op::Finalisation, overall, true, -1, made,
         refused("o pedido tem desconto de R$ 1,00")},
        {"finalising, seller's cap lowered since", Op::Finalisation, atCap, false, 500,
         {422, marcos + "5,00% de desconto; este pedido tem 10,00%."},
         {422, marcos + "5,00% de desconto; este pedido tem 10,00%."}},
    };
    for (const auto& c : cases) {
        for (const bool right : {true, false}) {
            const Outcome& expected = right ? c.with : c.without;
            const std::string name = std::string(c.name) + (right ? ", with the right" : ", without it");
            const auto sales = integer("SELECT COUNT(*) FROM vendas");
            const auto answer = run(c.op, c.deal, right ? "admin" : "gerente", c.byCashier, c.capAfter);
            exec("UPDATE vendedores SET desconto_max_pct = 1000 WHERE id = 1");
            EXPECT_EQ(answer.status, expected.status) << name << ": " << answer.text;
            if (expected.status >= 400) {
                EXPECT_EQ(answer.body.value("detail", ""), expected.detail) << name;
                EXPECT_EQ(integer("SELECT COUNT(*) FROM vendas"), sales) << name << ": no sale";
            }
        }
    }
}

// The catalogue's price may change between an order or a quote being written
// and its finalisation or conversion: any price the product had since then
// is no discount, a price it never had still is.
TEST_F(DiscountRightsTest, APriceRaisedAfterTheWritingIsNoDiscountLater) {
    const auto order = created(orderBody(json::array({coffee(1, 18.90)})));
    exec("UPDATE pedidos_venda SET usuario_id = (SELECT id FROM usuarios WHERE usuario = 'caixa') WHERE id = " +
         std::to_string(order));
    const auto quote = call("POST", "/orcamentos", token("admin"),
                            {{"unidade_id", 1}, {"validade_ate", ""}, {"desconto", 0}, {"itens", json::array({coffee(1, 18.90)})}});
    ASSERT_EQ(quote.status, 201) << quote.text;
    exec("UPDATE orcamentos SET usuario_id = (SELECT id FROM usuarios WHERE usuario = 'caixa')");
    exec("UPDATE produtos SET preco = 2500 WHERE id = 1");

    EXPECT_EQ(finalise(order, json::object(), "gerente").status, 201);
    EXPECT_EQ(call("POST", "/orcamentos/" + quote.body["id"].dump() + "/converter-pedido", token("gerente")).status,
              201);
    // Written now, 18,90 is below the list of 25,00.
    const auto now = create(orderBody(json::array({coffee(1, 18.90)})), "gerente");
    EXPECT_EQ(now.status, 403) << now.text;
    EXPECT_EQ(now.body.value("detail", ""),
              std::string(kRefused) +
                  "o preço de Café torrado 500 g (R$ 18,90) está abaixo do preço de tabela (R$ 25,00).");
}

}  // namespace
}  // namespace mervana::service::testing
