// Purchases: booking one (stock, costs, payables, all or none), the goods
// entry and its payables per payment form, the history and document, the
// reversal, and who may do what in which unit.

#include "service/src/db/database.hpp"
#include "service/src/purchasing/purchases.hpp"
#include "service/tests/support/service_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo data: coffee (1) costs R$ 11,90 and sells at R$ 18,90; rice (3) costs
// R$ 19,50 and sells at R$ 27,90; sugar (2) costs R$ 3,20. Home delivery (50)
// is a service. Deposits 1 and 2 are Loja Centro's (unit 1), 3 and 4 Loja
// Shopping's. Contact 9 is the supplier "Distribuidora Alimentos SP".
constexpr int kCoffee = 1, kSugar = 2, kRice = 3, kDelivery = 50;
constexpr int kSupplier = 9;

// These tests call bookPurchase directly, below the routes, so a refusal arrives as a thrown
// ApiError, and amounts are already in stored units: quantities in thousandths, unit costs in
// ten-thousandths of a real, other money in cents.
class PurchaseBookingTest : public ServiceTest {
protected:
    // Books it in a write transaction of its own, as a route would.
    BookedPurchase book(const NewPurchase& purchase) {
        // The commit is reached only when bookPurchase returns. If it throws, the exception leaves
        // this method with nothing committed, which is what the refusal test relies on when it
        // counts rows afterwards.
        auto connection = db_->connect();
        Sql sql(*connection);
        WriteTransaction tx(*connection);
        const BookedPurchase booked = bookPurchase(sql, purchase);
        tx.commit();
        return booked;
    }

    // A valid purchase that each test then bends to its case. Each line gives product, quantity,
    // unit cost and line total, and the total must be worked out by hand here: 2500 thousandths at
    // 100000 ten-thousandths is 2500 cents. Payables are left out, so a test that wants them adds
    // its own.
    static NewPurchase twoLines() {
        NewPurchase p;
        p.unit = 1;
        p.deposit = 2;
        p.supplier = kSupplier;
        p.user = 1;
        p.origem = purchase_origin::kGoodsEntry;
        p.documento = "NF 4471";
        p.formaPagamento = "PRAZO";
        // 2.5 × 10,00 = 25,00 and 4 × 20,00 = 80,00: subtotal 105,00 (unit
        // costs in ten-thousandths of a real).
        p.lines = {{kCoffee, 2500, 100000, 2500}, {kRice, 4000, 200000, 8000}};
        // Both in cents. They apply to the purchase as a whole and not to a line, so the line
        // totals above stay as they are.
        p.desconto = 500;
        p.acrescimos = 300;
        return p;
    }
};

TEST_F(PurchaseBookingTest, BooksItemsStockCostsAndPayablesTogether) {
    // The demo products may already have stock in deposit 2, so the test measures the change and
    // not an absolute quantity.
    const auto coffeeBefore = stock(kCoffee, 2), riceBefore = stock(kRice, 2);
    NewPurchase p = twoLines();
    // The two instalments, 5000 + 5300, add up to the purchase total of 10300. Each gives amount,
    // due date, document number and instalment label.
    p.payables = {{5000, "2031-03-10", "4471-1", "1/2"}, {5300, "2031-04-10", "4471-2", "2/2"}};
    const auto booked = book(p);

    EXPECT_EQ(booked.subtotal, 10500);
    EXPECT_EQ(booked.total, 10300);  // 105,00 - 5,00 + 3,00
    EXPECT_EQ(booked.payablesCreated, 2);
    const std::string id = std::to_string(booked.id);
    // Joining the columns into one string lets a single comparison check the whole row. A NULL in
    // any of them would make the whole string NULL, so a column left unset fails the check too.
    EXPECT_EQ(text("SELECT origem || ' ' || status || ' ' || subtotal || ' ' || desconto || ' ' || acrescimos || ' ' || "
                   "total FROM compras WHERE id = " + id),
              "ENTRADA CONCLUIDA 10500 500 300 10300");
    EXPECT_EQ(stock(kCoffee, 2), coffeeBefore + 2500);
    EXPECT_EQ(stock(kRice, 2), riceBefore + 4000);
    // One stock movement per line, each pointing back to the purchase through referencia_id.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM movimentos_estoque WHERE origem = 'COMPRA' AND tipo = 'ENTRADA' "
                      "AND referencia_id = " + id),
              2);
    // The product keeps its cost in cents while the line has it in ten-thousandths: 100000 becomes
    // 1000. The discount of 500 and the surcharge of 300 are not spread over the lines, or these
    // costs would differ from the unit costs entered.
    EXPECT_EQ(integer("SELECT custo FROM produtos WHERE id = 1"), 1000);
    EXPECT_EQ(integer("SELECT custo FROM produtos WHERE id = 3"), 2000);
    EXPECT_EQ(integer("SELECT preco FROM produtos WHERE id = 1"), 1890);  // margin recalculation is off by default
    // The inner query sorts by id so that the instalments are joined in the order they were given.
    // The description is built from the purchase id and the instalment label, and the supplier and
    // the origin are copied onto each payable.
    EXPECT_EQ(text("SELECT group_concat(tipo || '|' || status || '|' || valor || '|' || vencimento || '|' || "
                   "numero_documento || '|' || parcela || '|' || descricao || '|' || categoria || '|' || "
                   "fornecedor_id || '|' || origem, ';') FROM (SELECT * FROM contas_financeiras "
                   "WHERE origem_id = " + id + " ORDER BY id)"),
              "DESPESA|ABERTO|5000|2031-03-10|4471-1|1/2|Compra #" + id + " (1/2)|FORNECEDOR|9|COMPRA;"
              "DESPESA|ABERTO|5300|2031-04-10|4471-2|2/2|Compra #" + id + " (2/2)|FORNECEDOR|9|COMPRA");
}

TEST_F(PurchaseBookingTest, PaidOnTheSpotSettlesThePayableInFull) {
    NewPurchase p = twoLines();
    p.formaPagamento = "PIX";
    // One payable for the whole total, with due date, document number and instalment label left
    // blank; the booking accepts that.
    p.payables = {{10300, "", "", ""}};
    p.payablesSettled = true;
    const auto booked = book(p);
    EXPECT_EQ(text("SELECT status || ' ' || valor_baixado FROM contas_financeiras WHERE origem_id = " +
                   std::to_string(booked.id)),
              "PAGO 10300");
    // Marking the account PAGO is not enough: the settlement must also exist as an entry of its
    // own in baixas_financeiras, and those entries must add up to the amount settled.
    EXPECT_EQ(integer("SELECT SUM(b.valor_pago) FROM baixas_financeiras b JOIN contas_financeiras c ON c.id = b.conta_id "
                      "WHERE c.origem_id = " + std::to_string(booked.id)),
              10300);
}

TEST_F(PurchaseBookingTest, KeepsTheMarginWhenTheShopAsksForIt) {
    // The setting is stored for unit 1, the unit that twoLines buys for. Without this row the sale
    // price would stay put, as the first booking test shows.
    exec("INSERT INTO configuracoes (chave, unidade_id, valor) VALUES ('compra_recalcula_preco_margem', 1, 'SIM')");
    exec("UPDATE produtos SET custo = 0 WHERE id = 2");
    NewPurchase p = twoLines();
    // Coffee from 11,90 to 14,28 (×1.2): its price 18,90 becomes 22,68.
    // Sugar had no cost, so there is no margin to keep: its price stays.
    p.lines = {{kCoffee, 1000, 142800, 1428}, {kSugar, 1000, 35000, 350}};
    // The surcharge of 300 from twoLines stays on, and the expected costs show that it does not
    // reach the products.
    p.desconto = 0;
    book(p);
    // The price follows the ratio of new to old cost: 1890 × 1428 / 1190 = 2268.
    EXPECT_EQ(text("SELECT custo || ' ' || preco FROM produtos WHERE id = 1"), "1428 2268");
    // The cost still moves from 0 to 350. Only the price is left alone, since a ratio to a cost of
    // zero cannot be formed.
    EXPECT_EQ(text("SELECT custo || ' ' || preco FROM produtos WHERE id = 2"), "350 499");

    // Not updating costs leaves both cost and price alone.
    p.lines = {{kCoffee, 1000, 300000, 3000}};
    // With updates on, the cost would become 3000 and the price 2268 × 3000 / 1428, about 4765, so
    // an ignored flag could not go unnoticed. The margin setting is still on here, which shows
    // that the flag wins over it.
    p.updateCosts = false;
    book(p);
    EXPECT_EQ(text("SELECT custo || ' ' || preco FROM produtos WHERE id = 1"), "1428 2268");
}

TEST_F(PurchaseBookingTest, RefusesWhatCannotBeBookedAndLeavesNothing) {
    // Deposit 9 belongs to unit 1, the purchase's own unit, so being inactive is the only reason
    // left to refuse it.
    exec("INSERT INTO depositos (id, unidade_id, nome, ativo) VALUES (9, 1, 'Depósito antigo', 0)");
    // Each case makes one change to a valid purchase and gives the exact message expected, so a
    // refusal for some other reason fails the test.
    const struct {
        const char* name;
        std::function<void(NewPurchase&)> change;
        const char* detail;
    } cases[] = {
        {"deposit of another unit", [](NewPurchase& p) { p.deposit = 3; },
         "O depósito informado não pertence a esta unidade."},
        {"inactive deposit", [](NewPurchase& p) { p.deposit = 9; }, "O depósito Depósito antigo está desativado."},
        {"a service", [](NewPurchase& p) { p.lines[1].product = kDelivery; },
         "O cadastro Entrega em domicílio é um serviço; serviços não entram no estoque."},
        {"unknown product", [](NewPurchase& p) { p.lines[1].product = 9999; }, "Produto não encontrado (id 9999)."},
        {"a product twice", [](NewPurchase& p) { p.lines[1].product = kCoffee; },
         "O produto Café torrado 500 g aparece mais de uma vez; use uma linha por produto."},
        {"discount above the lines", [](NewPurchase& p) {
             // One unit at 1000000 ten-thousandths is R$ 100,00, or 10000 cents, which the
             // discount of 15000 exceeds.
             p.lines = {{kCoffee, 1000, 1000000, 10000}};
             p.desconto = 15000;
         },
         "O desconto (R$ 150,00) é maior que o total dos itens (R$ 100,00)."},
        {"no lines", [](NewPurchase& p) { p.lines.clear(); }, "Adicione pelo menos um item."},
        {"not a supplier", [](NewPurchase& p) { p.supplier = 1; }, "Fornecedor não encontrado."},
        // Each bound named for what passes it: quantity, unit cost, line total.
        {"a quantity above a million", [](NewPurchase& p) { p.lines[0].quantity = 1000000001; },
         "A quantidade de Café torrado 500 g deve ser maior que zero e de no máximo 1.000.000."},
        {"a unit cost above ten million", [](NewPurchase& p) { p.lines[0].unitCost = 100000000001; },
         "O custo unitário de Café torrado 500 g deve ser de R$ 0,00 a R$ 10.000.000,00."},
        // 1.000 x R$ 2.000.000,00: the cost is within its bound, the line is not.
        {"a line above a billion", [](NewPurchase& p) { p.lines[0] = {kCoffee, 1000000, 20000000000, 200000000000}; },
         "O total de Café torrado 500 g (R$ 2.000.000.000,00) passa do limite de R$ 1.000.000.000,00 por item; "
         "divida a compra."},
    };
    for (const auto& c : cases) {
        // A fresh purchase for each case, so that no change carries over into the next one.
        NewPurchase p = twoLines();
        // With a payable attached, a booking that failed halfway would have something to leave
        // behind in contas_financeiras, which the last count below would find.
        p.payables = {{10300, "", "", ""}};
        c.change(p);
        // Returning normally is itself a failure. Only ApiError is caught; any other exception
        // escapes and fails the test.
        try {
            book(p);
            ADD_FAILURE() << c.name << ": booked";
        } catch (const ApiError& e) {
            EXPECT_EQ(e.status(), 422) << c.name;
            // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
            // addresses.
            EXPECT_STREQ(e.what(), c.detail) << c.name;
        }
    }
    // Checked once after the loop, so these counts cover what all the cases together might have
    // left. The filters on origem keep out movements and accounts that do not come from purchases.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM compras"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM movimentos_estoque WHERE origem = 'COMPRA'"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contas_financeiras WHERE origem = 'COMPRA'"), 0);
}

// 3 coffees at 12,00 (36,00) less 1,00 of discount: 35,00 into deposit 2.
json goodsEntry(json extra = json::object()) {
    // Requests speak in reais and whole units, unlike NewPurchase: a discount of 1 here is 100
    // cents and a quantity of 3 is 3000 thousandths. The extra pair of braces around the item
    // makes itens an array with one object.
    json body = {{"unidade_id", 1},
                 {"deposito_id", 2},
                 {"fornecedor_id", kSupplier},
                 {"documento", "NF 1020"},
                 {"forma_pagamento", "PRAZO"},
                 {"vencimento", "2031-07-01"},
                 {"desconto", 1},
                 {"observacao", "Caixas avariadas trocadas"},
                 {"itens", {{{"produto_id", kCoffee}, {"quantidade", 3}, {"preco", 12}, {"desconto", 0}}}}};
    // merge_patch replaces a value by key and removes the key when the patch holds null, so
    // {"unidade_id", nullptr} sends a body without a unit. Arrays are not merged: a patch with
    // itens replaces the whole list.
    body.merge_patch(extra);
    return body;
}

// These tests go through the HTTP routes with a user's token, so they also cover the parsing of
// the request, the permissions, the shop's settings and the activity log.
class PurchaseRouteTest : public ServiceTest {
protected:
    Answer enter(const json& body = goodsEntry(), const std::string& user = "gerente") const {
        return call("POST", "/compras", token(user), body);
    }
    // For tests that need a purchase to exist first. ASSERT_EQ cannot be used in a method that
    // returns a value, so a failed entry is recorded, the id falls back to 0 and the test goes on.
    std::int64_t entered(const json& body = goodsEntry()) {
        const auto answer = enter(body);
        EXPECT_EQ(answer.status, 201) << answer.text;
        return answer.body.value("id", std::int64_t{0});
    }
    Answer cancel(std::int64_t id, const std::string& user = "gerente") const {
        return call("POST", "/compras/" + std::to_string(id) + "/cancelar", token(user));
    }
    // One status|amount|settled|due date group per payable, in order of creation and with amounts
    // in cents. A purchase without payables gives an empty string.
    std::string payables(std::int64_t purchase) {
        return text("SELECT group_concat(status || '|' || valor || '|' || valor_baixado || '|' || vencimento, ';') "
                    "FROM (SELECT * FROM contas_financeiras WHERE origem = 'COMPRA' AND origem_id = " +
                    std::to_string(purchase) + " ORDER BY id)");
    }
};

TEST_F(PurchaseRouteTest, AGoodsEntryOwesOnTermAndPaysAtOnceOtherwise) {
    // Payables settled at once, and those on term without a due date, fall due on the shop's
    // current day, so the expected text has to be built at run time.
    const std::string today = shopDate(0);
    const struct {
        const char* payment;
        const char* due;
        std::string payable;
    } cases[] = {
        {"PRAZO", "2031-07-01", "ABERTO|3500|0|2031-07-01"},
        {"PRAZO", "", "ABERTO|3500|0|" + today},  // due on the purchase day
        {"DINHEIRO", "2031-07-01", "PAGO|3500|3500|" + today},  // the due date typed is not a debt
        {"PIX", "", "PAGO|3500|3500|" + today},
        {"CARTAO", "", "PAGO|3500|3500|" + today},
        {"pix", "", "PAGO|3500|3500|" + today},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payment);
        // The cases share one database and each adds three coffees to the same deposit, so the
        // starting stock is read again every round.
        const auto coffee = stock(kCoffee, 2);
        const auto answer = enter(goodsEntry({{"forma_pagamento", c.payment}, {"vencimento", c.due}}));
        ASSERT_EQ(answer.status, 201) << answer.text;
        EXPECT_EQ(answer.body["total"], 35);
        EXPECT_EQ(answer.body["contas_pagar_geradas"], 1);
        const auto id = answer.body["id"].get<std::int64_t>();
        EXPECT_EQ(payables(id), c.payable);
        EXPECT_EQ(stock(kCoffee, 2), coffee + 3000);
        // The cost is the 12,00 of the line, not the 35,00 paid divided by three: the discount on
        // the purchase does not lower it.
        EXPECT_EQ(integer("SELECT custo FROM produtos WHERE id = 1"), 1200);
        EXPECT_EQ(text("SELECT origem || '|' || total FROM compras WHERE id = " + std::to_string(id)), "ENTRADA|3500");
    }
    // One entry in the activity log for each of the six purchases above.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE modulo = 'Compras' AND operacao = 'Compra registrada'"),
              6);
    // The last case sent the payment form as "pix"; the log shows it in capitals, so it is
    // normalised before it is recorded.
    EXPECT_EQ(text("SELECT descricao FROM registro_atividades WHERE modulo = 'Compras' ORDER BY id DESC LIMIT 1"),
              "Entrada de mercadoria #" + std::to_string(integer("SELECT MAX(id) FROM compras")) +
                  ": 1 item, R$ 35,00, PIX");
}

TEST_F(PurchaseRouteTest, AUnitCostWithAFractionOfACentIsBookedAsTheLineShowsIt) {
    // The line total must come from the unrounded unit cost. For 1.2345 × 3 = 3.7035 the line is
    // 370 cents; rounding the unit cost to 1.23 first would give 369.
    const struct {
        double unit, quantity;
        std::int64_t stored;  // the unit cost in ten-thousandths
        Cents total;          // unit x quantity rounded once, half up
        Cents productCost;    // the product's cost, to the cent, half up
    } cases[] = {
        {0.125, 10000, 1250, 125000, 13},  // 1.250,00, not 10.000 x 0,13 = 1.300,00
        {0.0049, 1, 49, 0, 0},
        {0.005, 1, 50, 1, 1},
        {1.2345, 3, 12345, 370, 123},      // 3,7035
        {19.999, 0.5, 199990, 1000, 2000},  // 9,9995
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        // The discount is set to zero so that subtotal, total and line total are the same number
        // and one expected value serves for all three.
        const auto answer = enter(goodsEntry(
            {{"desconto", 0}, {"itens", {{{"produto_id", kCoffee}, {"quantidade", c.quantity}, {"preco", c.unit}}}}}));
        ASSERT_EQ(answer.status, 201) << answer.text;
        EXPECT_EQ(answer.body["total"], c.total / 100.0);
        const auto id = answer.body["id"].get<std::int64_t>();
        const std::string p = std::to_string(id);
        EXPECT_EQ(text("SELECT subtotal || '|' || total FROM compras WHERE id = " + p),
                  std::to_string(c.total) + "|" + std::to_string(c.total));
        EXPECT_EQ(text("SELECT custo_unitario || '|' || total FROM compra_itens WHERE compra_id = " + p),
                  std::to_string(c.stored) + "|" + std::to_string(c.total));
        // The payable owes the same cents; nothing to pay is no payable.
        EXPECT_EQ(payables(id), c.total > 0 ? "ABERTO|" + std::to_string(c.total) + "|0|2031-07-01" : "");
        // The product's cost is rounded on its own from the unit cost and not taken from the line:
        // at 19.999 for half a unit the line is 1000 cents and the cost 2000.
        EXPECT_EQ(integer("SELECT custo FROM produtos WHERE id = 1"), c.productCost);
        const auto document = call("GET", "/compras/" + p, token("gerente"));
        ASSERT_EQ(document.status, 200) << document.text;
        // The document must return the unit cost as it was typed, with up to four decimals, or
        // unit × quantity would no longer explain the total shown beside it.
        EXPECT_EQ(document.body["itens"][0]["custo_unitario"], c.unit);
        EXPECT_EQ(document.body["itens"][0]["total"], c.total / 100.0);
        EXPECT_EQ(document.body["cabecalho"]["total"], c.total / 100.0);
    }
}

TEST_F(PurchaseRouteTest, TheShopsSettingsTurnOffPayablesAndCostUpdates) {
    // One setting is stored for unit 1 and the other for unit 0, and both must take effect on a
    // purchase for unit 1.
    exec("INSERT INTO configuracoes (chave, unidade_id, valor) VALUES ('compra_gera_financeiro', 1, 'NAO'), "
         "('compra_atualiza_custo', 0, 'NAO')");
    const auto answer = enter();
    ASSERT_EQ(answer.status, 201) << answer.text;
    EXPECT_EQ(answer.body["contas_pagar_geradas"], 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contas_financeiras WHERE origem = 'COMPRA'"), 0);
    // Still the demo cost: the 12,00 of the entry would have made it 1200.
    EXPECT_EQ(integer("SELECT custo FROM produtos WHERE id = 1"), 1190);

    // A purchase of nothing to pay (a full discount) owes nothing either.
    exec("DELETE FROM configuracoes");
    // 36 is the whole value of the goods, 3 × 12. The settings were deleted just before, so having
    // no payable here follows from the total of zero and not from the setting. A discount equal to
    // the goods is accepted; only a larger one is refused.
    const auto free = enter(goodsEntry({{"desconto", 36}}));
    ASSERT_EQ(free.status, 201) << free.text;
    EXPECT_EQ(free.body["total"], 0);
    EXPECT_EQ(free.body["contas_pagar_geradas"], 0);
}

TEST_F(PurchaseRouteTest, RefusesABadGoodsEntryAndStoresNothing) {
    exec("INSERT INTO depositos (id, unidade_id, nome, ativo) VALUES (9, 1, 'Depósito antigo', 0)");
    const auto coffee = stock(kCoffee, 2);
    // The prices differ on purpose: two lines of the same product are refused even when they are
    // not identical.
    const json twice = {{{"produto_id", kRice}, {"quantidade", 1}, {"preco", 1}},
                        {{"produto_id", kRice}, {"quantidade", 1}, {"preco", 2}}};
    // For bounds on a line the route answers with the item's position ("Item 1: ..."), where
    // bookPurchase names the product. Deposit, service and duplicate product carry the same
    // messages on both paths.
    const struct {
        const char* name;
        json body;
        const char* detail;
    } cases[] = {
        {"discount above the goods",
         goodsEntry({{"desconto", 150}, {"itens", {{{"produto_id", kCoffee}, {"quantidade", 5}, {"preco", 20}}}}}),
         "O desconto (R$ 150,00) é maior que o total dos itens (R$ 100,00)."},
        {"deposit of another unit", goodsEntry({{"deposito_id", 3}}), "O depósito informado não pertence a esta unidade."},
        {"inactive deposit", goodsEntry({{"deposito_id", 9}}), "O depósito Depósito antigo está desativado."},
        {"a service", goodsEntry({{"itens", {{{"produto_id", kDelivery}, {"quantidade", 1}, {"preco", 8}}}}}),
         "O cadastro Entrega em domicílio é um serviço; serviços não entram no estoque."},
        {"a product twice", goodsEntry({{"itens", twice}}),
         "O produto Arroz tipo 1 5 kg aparece mais de uma vez; use uma linha por produto."},
        {"unknown payment form", goodsEntry({{"forma_pagamento", "BOLETO"}}),
         "Forma de pagamento inválida: use DINHEIRO, PIX, CARTAO ou PRAZO."},
        {"long document", goodsEntry({{"documento", std::string(61, '1')}}),
         "O documento deve ter no máximo 60 caracteres."},
        {"quantity above a million",
         goodsEntry({{"itens", {{{"produto_id", kCoffee}, {"quantidade", 1000000.001}, {"preco", 1}}}}}),
         "Item 1: O campo quantidade deve ser de no máximo 1.000.000."},
        {"negative cost", goodsEntry({{"itens", {{{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", -1}}}}}),
         "Item 1: O custo não pode ser negativo."},
        {"no unit", goodsEntry({{"unidade_id", nullptr}}), "Informe a unidade."},
        // Each bound named for what passes it: unit cost, line total, decimals.
        {"a unit cost above ten million",
         goodsEntry({{"itens", {{{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", 10000000.5}}}}}),
         "Item 1: O custo unitário deve ser de no máximo R$ 10.000.000,00."},
        // 1.000 x R$ 2.000.000,00: the cost is within its bound, the line is not.
        {"a line above a billion",
         goodsEntry({{"itens", {{{"produto_id", kCoffee}, {"quantidade", 1000}, {"preco", 2000000}}}}}),
         "Item 1: O total do item (R$ 2.000.000.000,00) passa do limite de R$ 1.000.000.000,00 por item; "
         "divida a compra."},
        {"five decimals", goodsEntry({{"itens", {{{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", 0.12345}}}}}),
         "Item 1: O custo aceita no máximo quatro casas decimais (0.12345)."},
    };
    // All the bodies are well-formed JSON with one fault each, so each must be answered with 422
    // and its own message.
    for (const auto& c : cases) {
        const auto answer = enter(c.body);
        EXPECT_EQ(answer.status, 422) << c.name;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM compras"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contas_financeiras WHERE origem = 'COMPRA'"), 0);
    // Stock and cost are compared as well as the row counts, since they are changes to existing
    // rows that a count would not reveal.
    EXPECT_EQ(stock(kCoffee, 2), coffee);
    EXPECT_EQ(integer("SELECT custo FROM produtos WHERE id = 1"), 1190);
}

TEST_F(PurchaseRouteTest, TheHistoryListsNewestFirstAndTheDocumentNamesWhoBookedIt) {
    // The null removes the supplier from the body: a purchase may be entered without one, and the
    // history then shows an empty name.
    const auto first = entered(goodsEntry({{"fornecedor_id", nullptr}, {"documento", ""}}));
    const auto second = entered(goodsEntry({{"forma_pagamento", "PIX"},
                                            {"itens", {{{"produto_id", kCoffee}, {"quantidade", 2.5}, {"preco", 10}},
                                                       {{"produto_id", kRice}, {"quantidade", 1}, {"preco", 19.99}}}}}));
    const auto list = call("GET", "/compras?unidade_id=1&limite=500", token("financeiro"));
    ASSERT_EQ(list.status, 200) << list.text;
    ASSERT_EQ(list.body.size(), 2u);
    // A copy, because the time of booking cannot be predicted: it is checked for being present,
    // then erased so that the rest can be compared as a whole. That way a missing or an extra
    // field fails too.
    json newest = list.body[0];
    EXPECT_FALSE(newest["comprado_em"].get<std::string>().empty());
    newest.erase("comprado_em");
    EXPECT_EQ(newest, json({{"id", second},
                            {"fornecedor", "Distribuidora Alimentos SP"},
                            {"documento", "NF 1020"},
                            {"forma_pagamento", "PIX"},
                            {"status", "CONCLUIDA"},
                            {"total", 43.99},  // 25,00 + 19,99 - 1,00
                            {"origem", "ENTRADA"},
                            {"unidade", "Loja Centro"}}));
    // The older purchase comes second although nothing in the request asks for an order.
    EXPECT_EQ(list.body[1]["id"], first);
    EXPECT_EQ(list.body[1]["fornecedor"], "");
    // There are two purchases in the unit, so a single result shows that limite is applied.
    EXPECT_EQ(call("GET", "/compras?unidade_id=1&limite=1", token("gerente")).body.size(), 1u);
    // A unit without purchases gives an empty array, not an error.
    EXPECT_EQ(call("GET", "/compras?unidade_id=2", token("gerente")).body, json::array());

    const auto document = call("GET", "/compras/" + std::to_string(second), token("gerente"));
    ASSERT_EQ(document.status, 200);
    json head = document.body["cabecalho"];
    head.erase("comprado_em");
    // The header keeps the due date as it was typed, even for PIX, although the payable of such a
    // purchase falls due on the day it is booked.
    EXPECT_EQ(head, json({{"id", second},
                          {"fornecedor", "Distribuidora Alimentos SP"},
                          {"documento", "NF 1020"},
                          {"usuario_nome", "Gabriela Martins"},
                          {"status", "CONCLUIDA"},
                          {"observacao", "Caixas avariadas trocadas"},
                          {"subtotal", 44.99},
                          {"desconto", 1},
                          {"acrescimos", 0},
                          {"total", 43.99},
                          {"forma_pagamento", "PIX"},
                          {"vencimento", "2031-07-01"},
                          {"deposito", "Prateleira da loja"},
                          {"unidade", "Loja Centro"},
                          {"origem", "ENTRADA"}}));
    // Items come back in the order they were entered. Whole numbers in the expected text match
    // decimals in the answer, since the JSON library compares them by value.
    EXPECT_EQ(document.body["itens"], json::parse(R"([
        {"produto_id": 1, "codigo": "P0001", "produto": "Café torrado 500 g", "quantidade": 2.5,
         "custo_unitario": 10, "total": 25},
        {"produto_id": 3, "codigo": "P0003", "produto": "Arroz tipo 1 5 kg", "quantidade": 1,
         "custo_unitario": 19.99, "total": 19.99}])"));
}

TEST_F(PurchaseRouteTest, AReversalTakesTheStockBackAndCancelsOnlyUnsettledPayables) {
    // An empty payableAfter means the payable must stay exactly as it was. The paid case needs
    // this because its due date is the current day, which the table cannot hold.
    const struct {
        const char* name;
        const char* payment;
        double settled;  // paid on the payable through the settlement route before the reversal
        int cancelled;
        const char* payableAfter;
    } cases[] = {
        {"open payable", "PRAZO", 0, 1, "CANCELADO|3500|0|2031-07-01"},
        {"paid on the spot", "DINHEIRO", 0, 0, ""},
        {"partly settled", "PRAZO", 10, 0, "PARCIAL|3500|1000|2031-07-01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto coffee = stock(kCoffee, 2);
        const auto id = entered(goodsEntry({{"forma_pagamento", c.payment}}));
        const std::string p = std::to_string(id);
        // Settling 10,00 of 35,00 through the finance route leaves the payable PARCIAL with 1000
        // settled. Money has then moved, so the reversal must not cancel it.
        if (c.settled > 0) {
            const auto payable = integer("SELECT id FROM contas_financeiras WHERE origem = 'COMPRA' AND origem_id = " + p);
            const auto paid = call("POST", "/financeiro-v28/contas/" + std::to_string(payable) + "/baixa-parcial",
                                   token("admin"), {{"principal", c.settled}});
            ASSERT_EQ(paid.status, 201) << paid.text;
        }
        // An incoming invoice tied to the purchase, inserted directly so that the test can see the
        // reversal cancel it as well. The purchase id in the access key keeps the key different in
        // each round.
        exec("INSERT INTO notas_entrada (unidade_id, compra_id, chave_acesso, numero, serie, data_emissao, "
             "emitente_nome, emitente_cnpj, valor_total, criado_em) VALUES (1, " + p + ", 'chave-" + p +
             "', '1020', '1', '2031-06-01', 'Distribuidora Alimentos SP', '44555666000181', 3500, '2031-06-01T10:00:00')");
        // Taken after the settlement, so that it holds the state the reversal finds.
        const std::string before = payables(id);

        const auto answer = cancel(id);
        ASSERT_EQ(answer.status, 200) << answer.text;
        EXPECT_EQ(answer.body, json({{"id", id}, {"status", "CANCELADA"}, {"contas_canceladas", c.cancelled}}));
        EXPECT_EQ(stock(kCoffee, 2), coffee);
        // Tests the first character of the expected text: when it is empty, the payable is
        // compared with the snapshot.
        EXPECT_EQ(payables(id), *c.payableAfter ? std::string(c.payableAfter) : before);
        EXPECT_EQ(text("SELECT status FROM compras WHERE id = " + p), "CANCELADA");
        EXPECT_EQ(text("SELECT status FROM notas_entrada WHERE compra_id = " + p), "CANCELADA");
        EXPECT_EQ(integer("SELECT custo FROM produtos WHERE id = 1"), 1200);  // the reversal keeps the cost
        // The stock goes back through a new outgoing movement, so the history keeps both the entry
        // and its reversal.
        EXPECT_EQ(text("SELECT tipo || '|' || quantidade || '|' || origem || '|' || observacao FROM movimentos_estoque "
                       "WHERE referencia_id = " + p + " ORDER BY id DESC LIMIT 1"),
                  "SAIDA|3000|COMPRA|Estorno da compra #" + p);

        // A second reversal must be refused and must not take the three coffees out again.
        const auto again = cancel(id);
        EXPECT_EQ(again.status, 409);
        EXPECT_EQ(again.body["detail"], "Esta compra já foi cancelada.");
        EXPECT_EQ(stock(kCoffee, 2), coffee);
    }
}

TEST_F(PurchaseRouteTest, TwoReversalsAtOnceReverseThePurchaseOnce) {
    const auto coffee = stock(kCoffee, 2);
    const auto id = entered();
    const std::string p = std::to_string(id);
    // The first reversal to read the purchase waits there until the other
    // has read it too, or for two seconds: one that read it outside its write
    // transaction would find it still CONCLUIDA and reverse it again.
    std::mutex mu;
    std::condition_variable arrived;
    int reads = 0;
    // wait_for releases the mutex while it waits, so the other reversal can get in and count its
    // read. When the read happens inside the write transaction the other cannot arrive in time, so
    // a passing run takes about the full two seconds.
    onPurchaseReversalRead([&] {
        std::unique_lock lock(mu);
        ++reads;
        arrived.notify_all();
        if (reads == 1) arrived.wait_for(lock, std::chrono::seconds(2), [&] { return reads >= 2; });
    });
    const auto answers = together(2, [&] { return cancel(id); });
    // The hook captures local variables by reference, so it must be removed before they go out of
    // scope, or a later reversal would call into dead objects.
    onPurchaseReversalRead({});

    // Either request may win, so the statuses are compared without regard to order.
    std::multiset<int> statuses{answers[0].status, answers[1].status};
    EXPECT_EQ(statuses, (std::multiset<int>{200, 409}));
    for (const auto& a : answers)
        if (a.status == 409) EXPECT_EQ(a.body["detail"], "Esta compra já foi cancelada.");
    EXPECT_EQ(stock(kCoffee, 2), coffee);
    // The stock could look right by accident, so the test also demands exactly one outgoing
    // movement, and below it one entry in the activity log.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM movimentos_estoque WHERE origem = 'COMPRA' AND tipo = 'SAIDA' "
                      "AND referencia_id = " + p),
              1);
    EXPECT_EQ(payables(id), "CANCELADO|3500|0|2031-07-01");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE operacao = 'Compra cancelada' "
                      "AND codigo = '" + p + "'"),
              1);
}

TEST_F(PurchaseRouteTest, AReversalThatWouldLeaveNegativeStockWaitsUnlessTheShopAllowsIt) {
    // Five coffees at 12,00 less the discount of 1,00 make the 5900 cents owed further down.
    const auto id = entered(goodsEntry({{"itens", {{{"produto_id", kCoffee}, {"quantidade", 5}, {"preco", 12}}}}}));
    // Everything but one coffee leaves the shelf.
    const auto out = call("POST", "/estoque/ajuste", token("gerente"),
                          {{"unidade_id", 1}, {"deposito_id", 2}, {"produto_id", kCoffee},
                           {"quantidade", (stock(kCoffee, 2) - 1000) / 1000.0}, {"tipo", "SAIDA"}});
    ASSERT_EQ(out.status, 201) << out.text;
    // The case depends on this exact amount: taking back 5000 from 1000 would leave -4000.
    ASSERT_EQ(stock(kCoffee, 2), 1000);

    const auto refused = cancel(id);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body["detail"], "Estoque insuficiente de Café torrado 500 g em Prateleira da loja para estornar "
                                      "a compra: disponível 1.000, comprado 5.000.");
    // The refusal must change nothing: stock, purchase and payable are all as they were before it.
    EXPECT_EQ(stock(kCoffee, 2), 1000);
    EXPECT_EQ(text("SELECT status FROM compras WHERE id = " + std::to_string(id)), "CONCLUIDA");
    EXPECT_EQ(payables(id), "ABERTO|5900|0|2031-07-01");

    exec("INSERT INTO configuracoes (chave, unidade_id, valor) VALUES ('estoque_negativo', 1, 'SIM')");
    // The same purchase is reversed after the earlier refusal, so a refused attempt does not block
    // a later one.
    ASSERT_EQ(cancel(id).status, 200);
    EXPECT_EQ(stock(kCoffee, 2), -4000);
}

TEST_F(PurchaseRouteTest, OnlyBuyersOfThePurchasesUnitSeeEnterOrReverseIt) {
    const auto id = entered();
    const std::string one = "/compras/" + std::to_string(id);
    // The status tells two situations apart: 403 when the user lacks the right or names a unit out
    // of reach, 404 when the purchase does not exist or is in a unit the user cannot see. For a
    // reversal the missing right decides, so the stock keeper gets 403 and not 404.
    const struct {
        const char* user;
        const char* method;
        std::string target;
        json body;
        int status;
    } cases[] = {
        {"caixa", "POST", "/compras", goodsEntry(), 403},
        {"caixa", "GET", "/compras?unidade_id=1", nullptr, 403},
        {"financeiro", "GET", one, nullptr, 200},
        {"financeiro", "POST", one + "/cancelar", nullptr, 403},
        {"estoquista", "POST", "/compras", goodsEntry(), 403},  // unit 1 is not the stock keeper's
        {"estoquista", "GET", "/compras?unidade_id=1", nullptr, 403},
        {"estoquista", "GET", one, nullptr, 404},
        {"estoquista", "POST", one + "/cancelar", nullptr, 403},  // may buy, may not reverse
        {"gerente", "GET", "/compras/999999", nullptr, 404},
        {"gerente", "POST", "/compras/999999/cancelar", nullptr, 404},
    };
    for (const auto& c : cases) {
        const auto answer = call(c.method, c.target, token(c.user), c.body);
        EXPECT_EQ(answer.status, c.status) << c.user << " " << c.method << " " << c.target << ": " << answer.text;
    }
    // Only the purchase entered at the start may exist, and still not cancelled, so the refused
    // requests had no effect. With a single row the status query needs no WHERE.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM compras"), 1);
    EXPECT_EQ(text("SELECT status FROM compras"), "CONCLUIDA");

    // The stock keeper buys for unit 2.
    const auto own = enter(goodsEntry({{"unidade_id", 2}, {"deposito_id", 3}}), "estoquista");
    EXPECT_EQ(own.status, 201) << own.text;
}

TEST_F(PurchaseRouteTest, TheSuppliersHistoryShowsItsPurchasesInTheUnitsTheUserReaches) {
    // One purchase in each unit from the same supplier, entered in this order so that the one of
    // unit 2 is the newest.
    const auto centre = entered();
    const auto shopping = entered(goodsEntry({{"unidade_id", 2}, {"deposito_id", 3}, {"forma_pagamento", "PIX"}}));
    entered(goodsEntry({{"fornecedor_id", 10}}));  // another supplier's

    const auto all = call("GET", "/fornecedores-v28/9/compras", token("gerente"));
    ASSERT_EQ(all.status, 200) << all.text;
    // Two and not three: the purchase from supplier 10 must not appear in the history of supplier
    // 9.
    ASSERT_EQ(all.body.size(), 2u);
    json newest = all.body[0];
    newest.erase("comprado_em");
    // The supplier is already given by the path, so the rows do not repeat it. They do name the
    // unit, since this list spans several.
    EXPECT_EQ(newest, json({{"id", shopping},
                            {"documento", "NF 1020"},
                            {"total", 35},
                            {"forma_pagamento", "PIX"},
                            {"status", "CONCLUIDA"},
                            {"unidade", "Loja Shopping"}}));
    EXPECT_EQ(all.body[1]["id"], centre);

    // The same request from a user who reaches only unit 2 is narrowed to that unit and not
    // refused, unlike the purchase history asked for unit 1.
    const auto own = call("GET", "/fornecedores-v28/9/compras", token("estoquista"));
    ASSERT_EQ(own.status, 200);
    ASSERT_EQ(own.body.size(), 1u);
    EXPECT_EQ(own.body[0]["id"], shopping);
}

}  // namespace
}  // namespace mervana::service::testing
