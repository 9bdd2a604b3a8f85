// Finalising an order into a sale and reopening it: the sale with its
// items' costs, stock, receivables in instalments and the till's shift, and
// the reopening that puts every one of them back; what either refuses with
// nothing changed; two finalisations at once making one sale, and
// reopenings racing each other or a finalisation.

#include "service/src/db/database.hpp"
#include "service/src/db/write_wait.hpp"
#include "service/tests/support/order_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Drives orders through finalisation and reopening by request, then checks the answer and the
// database rows behind it. The usual path is to create an order, take the stock, till and
// receivables as text, act, and compare the same texts again, so snapshots must be taken after the
// setup that changes them. A finalisation answers 201 when it makes a sale and 200 when it repeats
// one; refusals are 409 or 422. For races, heldOpen makes two requests meet at the write lock in a
// fixed order, while the last concurrency test sends eight with no order imposed.
class OrderFinalisationTest : public OrderTest {
protected:
    // The till's figures as GET /caixa/resumo shows them: "DINHEIRO|PRAZO|TOTAL".
    std::string till(int terminal = 1) {
        const auto answer = call("GET", "/caixa/resumo?unidade_id=1&caixa_terminal_id=" + std::to_string(terminal),
                                 token("admin"));
        EXPECT_EQ(answer.status, 200) << answer.text;
        const json& f = answer.body["formas"];
        // The amounts are compared as JSON writes them, so 65.70 appears as 65.7 and nothing
        // received as 0.
        return f["DINHEIRO"].dump() + "|" + f["PRAZO"].dump() + "|" + f["TOTAL"].dump();
    }
    // Receivables not cancelled, and their sum in cents.
    std::string openReceivables() {
        // SUM over no rows is NULL, and joining NULL to a text makes the whole text NULL; COALESCE
        // gives 0|0 instead.
        return text("SELECT COUNT(*) || '|' || COALESCE(SUM(valor), 0) FROM contas_financeiras "
                    "WHERE tipo = 'RECEITA' AND status <> 'CANCELADO'");
    }
    std::string stockOfBoth() {
        // Both figures are in thousandths; joined, one comparison covers the two products.
        return std::to_string(stock(kCoffee, 1)) + "|" + std::to_string(stock(kRice, 1));
    }
    // 2 x 18,90 + 27,90 = 65,70.
    static json coffeeAndRice() { return json::array({line(kCoffee, 2, 18.90), line(kRice, 1, 27.90)}); }

    // Sends `first`, then `second`, while the test holds the write lock, so
    // each does whatever it does before taking the lock and then queues; the
    // lock is then taken by `first`, and by `second` only once `first` has
    // answered. A request that decides on what it read before taking the
    // lock decides on stale data, every time.
    std::pair<Answer, Answer> heldOpen(const std::function<Answer()>& first, const std::function<Answer()>& second) {
        using namespace std::chrono_literals;
        // Guards queued, firstDone and secondThread, which the test, both request threads and the
        // hook all touch.
        std::mutex mu;
        std::condition_variable changed;
        int queued = 0;
        bool firstDone = false;
        // Until the second thread sets it this is the id of no thread, so the first request can
        // never be mistaken for the second in the hook.
        std::thread::id secondThread;
        // Must be in place before either thread starts. The hook tells the requests apart by
        // thread id, which works only while a request is handled on the thread that sent it.
        onWriteWait([&] {
            std::unique_lock lock(mu);
            // Counted before the wait below, so the test sees the second request as queued even
            // while the hook is holding it back.
            ++queued;
            changed.notify_all();
            // Only the second request stops here. The wait gives up the mutex, which the first
            // thread needs in order to report that it is done, and it ends after 15 seconds so
            // that a fault shows as a failed test and not as a hang.
            if (std::this_thread::get_id() == secondThread) changed.wait_for(lock, 15s, [&] { return firstDone; });
        });
        const auto queuedAre = [&](int n) {
            std::unique_lock lock(mu);
            // False when the time runs out. The condition is also checked on entry, so a request
            // that queued before this call is not missed.
            return changed.wait_for(lock, 15s, [&] { return queued >= n; });
        };
        // Each is written by one thread and read only after that thread is joined, so neither
        // needs the mutex.
        Answer a, b;
        std::thread one, two;
        {
            // A separate connection to the same file, so the requests meet this lock as they would
            // meet any other writer's.
            SQLite::Database own(dir_.file("mervana.db"), SQLite::OPEN_READWRITE);
            own.setBusyTimeout(10000);
            // Taken before either request starts and released at the end of the block, with
            // nothing written under it. Declared after the connection, it is also destroyed before
            // it.
            WriteTransaction hold(own);
            one = std::thread([&] {
                // The answer is stored before firstDone is set, so the second request moves on
                // only when the first is completely finished.
                a = first();
                std::lock_guard lock(mu);
                firstDone = true;
                changed.notify_all();
            });
            // The second request starts only once the first is known to be waiting. A failure here
            // must not leave the function early: destroying a thread that was not joined ends the
            // program.
            EXPECT_TRUE(queuedAre(1)) << "the first request never queued for the write lock";
            two = std::thread([&] {
                {
                    // Set from inside the thread and before the request is sent, so the hook
                    // already knows the id when this request reaches it.
                    std::lock_guard lock(mu);
                    secondThread = std::this_thread::get_id();
                }
                b = second();
            });
            // With both requests past whatever they read beforehand, the block can end and let go
            // of the lock.
            EXPECT_TRUE(queuedAre(2)) << "the second request never queued for the write lock";
        }
        // Joining inside the block would stall, since the first request cannot get on while the
        // lock is held.
        one.join();
        two.join();
        // The hook refers to local variables of this function, so it has to be removed before they
        // go, and after the joins, when neither request can still call it.
        onWriteWait({});
        return {a, b};
    }
    std::int64_t liveSalesOf(std::int64_t order) {
        // A reopened order keeps its cancelled sale as a row, so only completed ones are counted.
        return integer("SELECT COUNT(*) FROM vendas WHERE status = 'CONCLUIDA' AND pedido_venda_id = " +
                       std::to_string(order));
    }
};

TEST_F(OrderFinalisationTest, FinalisingAndReopeningLeaveStockAccountsAndTillAsBefore) {
    // The order below is paid in cash, which has to be received at an open till.
    openShift(1);
    const auto id = created(orderBody(coffeeAndRice(), {{"vendedor_id", kMarcos}}));
    // Taken after the order is created and before it is finalised, so that reopening has to lead
    // back to exactly this point.
    const std::string stockBefore = stockOfBoth(), tillBefore = till(), receivablesBefore = openReceivables();
    const std::int64_t coffeeBefore = stock(kCoffee, 1), riceBefore = stock(kRice, 1);

    const auto done = finalise(id, {{"valor_recebido", 100}});
    ASSERT_EQ(done.status, 201) << done.text;
    const auto sale = done.body["venda_id"].get<std::int64_t>();
    EXPECT_EQ(done.body["pedido_id"], id);
    EXPECT_DOUBLE_EQ(done.body["total"].get<double>(), 65.70);
    // 100.00 received less 65.70 leaves 34.30.
    EXPECT_DOUBLE_EQ(done.body["troco"].get<double>(), 34.30);
    EXPECT_EQ(done.body["contas_receber_geradas"], 0);
    // Two units are 2000 thousandths.
    EXPECT_EQ(stock(kCoffee, 1), coffeeBefore - 2000);
    EXPECT_EQ(stock(kRice, 1), riceBefore - 1000);
    // The till counts the 65.70 of the sale and not the 100.00 handed over, as the change went
    // back out.
    EXPECT_EQ(till(), "65.7|0|65.7");
    EXPECT_EQ(orderStatus(id), "FINALIZADO|" + std::to_string(sale));
    const std::string s = std::to_string(sale);
    // The stored amounts are in cents. The closing 1 says that the sale is tied to a shift of the
    // till.
    EXPECT_EQ(text("SELECT origem || '|' || status || '|' || pedido_venda_id || '|' || vendedor_id || '|' || "
                   "forma_pagamento || '|' || subtotal || '|' || total || '|' || valor_recebido || '|' || troco || '|' || "
                   "(caixa_id IS NOT NULL) FROM vendas WHERE id = " + s),
              "PEDIDO|CONCLUIDA|" + std::to_string(id) + "|1|DINHEIRO|6570|6570|10000|3430|1");
    // Each item keeps its price and what it cost when sold.
    EXPECT_EQ(text("SELECT GROUP_CONCAT(produto_id || ':' || quantidade || ':' || preco_unitario || ':' || total || ':' "
                   "|| custo_unitario, ' ') FROM (SELECT * FROM venda_itens WHERE venda_id = " + s + " ORDER BY id)"),
              "1:2000:1890:3780:1190 3:1000:2790:2790:1950");

    const auto reopened = reopen(id);
    ASSERT_EQ(reopened.status, 200) << reopened.text;
    // The whole body is compared, so a field added to or dropped from the answer fails here too.
    EXPECT_EQ(reopened.body, json({{"id", id}, {"status", "ABERTO"}, {"venda_id", sale}, {"contas_canceladas", 0}}));
    EXPECT_EQ(stockOfBoth(), stockBefore);
    EXPECT_EQ(till(), tillBefore);
    EXPECT_EQ(openReceivables(), receivablesBefore);
    // Nothing follows the bar: the order no longer points at the sale it had.
    EXPECT_EQ(orderStatus(id), "ABERTO|");
    // The sale stays on record as cancelled and is not deleted.
    EXPECT_EQ(text("SELECT status FROM vendas WHERE id = " + s), "CANCELADA");
    // One entry for each of the two operations; a repeated entry would make the count 3.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE operacao IN ('Pedido finalizado', "
                      "'Pedido reaberto') AND codigo = '" + std::to_string(id) + "'"),
              2);

    // Reopened, it is finalised again into a new sale.
    const auto again = finalise(id);
    // A 200 here would mean that the cancelled sale was answered again in place of a new one.
    ASSERT_EQ(again.status, 201) << again.text;
    EXPECT_NE(again.body["venda_id"], sale);
    // No amount received is sent this time, so the cash is taken as exact and there is no change.
    EXPECT_DOUBLE_EQ(again.body["troco"].get<double>(), 0);
}

TEST_F(OrderFinalisationTest, OnAccountInThreeInstalmentsAndBackAgain) {
    const auto ana = client("Ana Souza");
    const std::string receivablesBefore = openReceivables(), stockBefore = stockOfBoth();
    // 100,00 in three: 33,34 then 33,33 twice, a month apart from a month on.
    const auto id = created(orderBody(json::array({line(kCoffee, 1, 100)}),
                                      {{"cliente_id", ana}, {"forma_pagamento", "PRAZO"}, {"parcelas", 3}}));
    // A sale on account takes in no money, so it may go without a terminal, and the sale then has
    // no shift, as checked below.
    const auto done = finalise(id, {{"caixa_terminal_id", nullptr}});
    ASSERT_EQ(done.status, 201) << done.text;
    EXPECT_EQ(done.body["contas_receber_geradas"], 3);
    const auto sale = done.body["venda_id"].get<std::int64_t>();
    const std::string s = std::to_string(sale), o = std::to_string(id);
    // 10000 cents over three is 3333 with 1 left, and the first instalment takes that cent: 3334 +
    // 3333 + 3333 = 10000. They fall due 30, 60 and 90 days from today.
    const std::string expected[] = {
        "3334|" + shopDate(30) + "|1/3", "3333|" + shopDate(60) + "|2/3", "3333|" + shopDate(90) + "|3/3"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(text("SELECT valor || '|' || vencimento || '|' || parcela FROM contas_financeiras WHERE origem = "
                       "'VENDA' AND origem_id = " + s + " ORDER BY id LIMIT 1 OFFSET " + std::to_string(i)),
                  expected[i]);
    // The three rows are alike in these columns, so DISTINCT brings them down to one.
    EXPECT_EQ(text("SELECT DISTINCT descricao || '|' || categoria || '|' || cliente_id || '|' || status || '|' || "
                   "unidade_id FROM contas_financeiras WHERE origem = 'VENDA' AND origem_id = " + s),
              "Venda #" + s + " (pedido #" + o + ")|VENDAS|" + std::to_string(ana) + "|ABERTO|1");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM vendas WHERE id = " + s + " AND caixa_id IS NULL"), 1);

    const auto reopened = reopen(id);
    ASSERT_EQ(reopened.status, 200) << reopened.text;
    EXPECT_EQ(reopened.body["contas_canceladas"], 3);
    // The cancelled rows are still in the table; the helper leaves them out, which is why the
    // count and the sum match again.
    EXPECT_EQ(openReceivables(), receivablesBefore);
    EXPECT_EQ(stockOfBoth(), stockBefore);
}

TEST_F(OrderFinalisationTest, AFinalisationThatCannotBeDoneChangesNothing) {
    openShift(1);
    // Product 3 is the rice. The stock is fixed at 3.000 before the snapshot, so the shortages
    // below have known figures.
    exec("UPDATE estoque SET quantidade = 3000 WHERE produto_id = 3 AND deposito_id = 1");
    const auto ana = client("Ana Souza");
    const auto pix = created(orderBody(coffeeAndRice(), {{"forma_pagamento", "PIX"}}));
    const auto cash = created(orderBody(coffeeAndRice()));
    // Writing an order for 5 with 3 in stock is accepted: stock is checked at finalisation.
    const auto lots = created(orderBody(json::array({line(kRice, 5, 27.90)})));
    // Each line fits in the 3 kept, their sum does not.
    const auto twoLines = created(orderBody(json::array({line(kRice, 2, 27.90), line(kRice, 2, 28.50)})));
    const auto prazo = created(orderBody(coffeeAndRice(), {{"forma_pagamento", "PRAZO"}, {"cliente_id", ana}}));
    const std::string stockBefore = stockOfBoth(), tillBefore = till();
    // Each body overrides the terminal, deposit or amount that finalise would otherwise send. The
    // order on account shows that a terminal is optional there, but one that is named must be
    // open.
    const struct {
        const char* name;
        std::int64_t order;
        json body;
        int status;
        std::string detail;
    } cases[] = {
        {"paid without a terminal", pix, {{"caixa_terminal_id", nullptr}}, 422,
         "Selecione um terminal de caixa para receber este pedido."},
        {"a closed till", pix, {{"caixa_terminal_id", 2}}, 409,
         "O caixa Caixa 2 não está aberto: abra o caixa antes de finalizar."},
        {"on account at a closed till", prazo, {{"caixa_terminal_id", 2}}, 409,
         "O caixa Caixa 2 não está aberto: abra o caixa antes de finalizar."},
        {"another unit's till", pix, {{"caixa_terminal_id", 3}}, 422,
         "O caixa informado não pertence à unidade do pedido."},
        {"another unit's deposit", pix, {{"deposito_id", 3}}, 422,
         "O depósito informado não pertence à unidade do pedido."},
        {"no deposit", pix, {{"deposito_id", nullptr}}, 422, "Informe o depósito."},
        {"less cash than the total", cash, {{"valor_recebido", 65.69}}, 422, "Valor recebido menor que o total."},
        {"not enough stock", lots, json::object(), 409,
         "Estoque insuficiente para Arroz tipo 1 5 kg: disponível 3.000, o pedido leva 5.000."},
        {"one product on two lines, more than the stock together", twoLines, json::object(), 409,
         "Estoque insuficiente para Arroz tipo 1 5 kg: disponível 3.000, o pedido leva 4.000."},
    };
    // The cases run one after another on the same orders, which works only because a refusal
    // leaves its order open for the next case.
    for (const auto& c : cases) {
        const auto answer = finalise(c.order, c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body.value("detail", ""), c.detail) << c.name;
    }
    // Checked once after all the cases, so a trace left by any one of them shows up here.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM vendas WHERE pedido_venda_id IS NOT NULL"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pedidos_venda WHERE status <> 'ABERTO'"), 0);
    EXPECT_EQ(stockOfBoth(), stockBefore);
    EXPECT_EQ(till(), tillBefore);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contas_financeiras WHERE origem = 'VENDA'"), 0);

    // With negative stock allowed the same order goes through.
    exec("INSERT INTO configuracoes (chave, valor) VALUES ('estoque_negativo', 'SIM')");
    // This order was refused above for lack of stock; only the setting has changed since.
    const auto allowed = finalise(lots);
    EXPECT_EQ(allowed.status, 201) << allowed.text;
    // 3000 in stock less the 5000 of the order.
    EXPECT_EQ(stock(kRice, 1), -2000);
}

// Only cash goes in the drawer and gives change: a PIX, card or on-account
// order records its total as received, whatever amount is sent.
TEST_F(OrderFinalisationTest, OnlyCashGivesChange) {
    openShift(1);
    const auto ana = client("Ana Souza");
    const struct {
        const char* form;
        // Only the order on account needs a client.
        json extra;
        const char* stored;  // valor_recebido|troco in cents
    } cases[] = {
        {"DINHEIRO", json::object(), "10000|3430"},
        {"PIX", json::object(), "6570|0"},
        {"CARTAO", json::object(), "6570|0"},
        {"PRAZO", {{"cliente_id", ana}}, "6570|0"},
    };
    for (const auto& c : cases) {
        // A copy, because the table is constant and the payment form still has to be added.
        json extra = c.extra;
        extra["forma_pagamento"] = c.form;
        const auto id = created(orderBody(coffeeAndRice(), extra));
        // The same 100 is sent for every form, so a difference in what is stored comes from the
        // form alone.
        const auto done = finalise(id, {{"valor_recebido", 100}});
        ASSERT_EQ(done.status, 201) << c.form << ": " << done.text;
        EXPECT_EQ(text("SELECT valor_recebido || '|' || troco FROM vendas WHERE id = " + done.body["venda_id"].dump()),
                  c.stored)
            << c.form;
        // The answer gives the change in reais and has to agree with the cents stored.
        EXPECT_DOUBLE_EQ(done.body["troco"].get<double>(), std::string(c.form) == "DINHEIRO" ? 34.30 : 0) << c.form;
    }
}

// A product retired after the order was written is not sold, as the point of
// sale would not sell it; back in the catalogue, the order goes through.
TEST_F(OrderFinalisationTest, AProductRetiredSinceTheOrderWasWrittenIsNotSold) {
    openShift(1);
    const auto id = created(orderBody(coffeeAndRice()));
    const std::string stockBefore = stockOfBoth(), tillBefore = till();
    // Retired directly in the database, after the order had already been accepted with this
    // product.
    exec("UPDATE produtos SET ativo = 0 WHERE id = 3");
    const auto refused = finalise(id);
    EXPECT_EQ(refused.status, 422) << refused.text;
    EXPECT_EQ(refused.body.value("detail", ""), "O produto Arroz tipo 1 5 kg está inativo.");
    EXPECT_EQ(orderStatus(id), "ABERTO|");
    // The coffee on the same order is still sold, and it must not have left the stock either.
    EXPECT_EQ(stockOfBoth(), stockBefore);
    EXPECT_EQ(till(), tillBefore);

    exec("UPDATE produtos SET ativo = 1 WHERE id = 3");
    // Nothing but the product's flag has changed, so the refusal left the order fit to be
    // finalised.
    EXPECT_EQ(finalise(id).status, 201);
}

// Each of two requests on one order decides on what the other left, however
// they meet: the two reverse the sale once, and a finalisation or reopening
// sent while another ran acts on the order as that one left it.
TEST_F(OrderFinalisationTest, ReopeningsRacingEachOtherOrAFinalisationDoNothingTwice) {
    openShift(1);
    const auto ana = client("Ana Souza");
    // The starting point for the whole test; each later stock check is counted from here.
    const std::int64_t coffeeBefore = stock(kCoffee, 1);

    // On account in two instalments, so there are receivables to cancel.
    const auto twice = created(orderBody(json::array({line(kCoffee, 2, 18.90)}),
                                         {{"cliente_id", ana}, {"forma_pagamento", "PRAZO"}, {"parcelas", 2}}));
    const auto sold = finalise(twice, {{"caixa_terminal_id", nullptr}});
    ASSERT_EQ(sold.status, 201) << sold.text;
    ASSERT_EQ(sold.body["contas_receber_geradas"], 2);
    // Both requests find the order finalised if they look before the lock, so the second is
    // refused only if it looks again once it holds the lock.
    const auto [first, second] = heldOpen([&] { return reopen(twice); }, [&] { return reopen(twice); });
    EXPECT_EQ(first.status, 200) << first.text;
    EXPECT_EQ(second.status, 409) << second.text;
    EXPECT_EQ(second.body.value("detail", ""), "O pedido #" + std::to_string(twice) + " já está em aberto.");
    // The sale took 2000 and one reversal returns it; a second would leave 2000 too many.
    EXPECT_EQ(stock(kCoffee, 1), coffeeBefore) << "the stock went back once";
    EXPECT_EQ(orderStatus(twice), "ABERTO|");
    EXPECT_EQ(liveSalesOf(twice), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contas_financeiras WHERE origem = 'VENDA' AND status <> 'CANCELADO' "
                      "AND origem_id = " + sold.body["venda_id"].dump()),
              0);
    // The reversal is one stock entry that refers to the sale, so two entries would mean it ran
    // twice.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM movimentos_estoque WHERE tipo = 'ENTRADA' AND referencia_id = " +
                      sold.body["venda_id"].dump()),
              1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE operacao = 'Pedido reaberto' AND codigo = '" +
                      std::to_string(twice) + "'"),
              1);

    // Reopened while a finalisation sent again waited: that finalisation
    // makes a new sale of the reopened order, not the answer of the old one.
    const auto retried = created(orderBody(json::array({line(kCoffee, 2, 18.90)})));
    const auto made = finalise(retried);
    ASSERT_EQ(made.status, 201) << made.text;
    // Read before the lock, the order still has its first sale, and a finalisation trusting that
    // would answer 200 with the old sale.
    const auto [reopened, again] = heldOpen([&] { return reopen(retried); }, [&] { return finalise(retried); });
    EXPECT_EQ(reopened.status, 200) << reopened.text;
    EXPECT_EQ(again.status, 201) << again.text;
    EXPECT_NE(again.body["venda_id"], made.body["venda_id"]);
    EXPECT_EQ(orderStatus(retried), "FINALIZADO|" + again.body["venda_id"].dump());
    EXPECT_EQ(liveSalesOf(retried), 1);
    // Sold, put back and sold again: 2000 less in all, not 4000.
    EXPECT_EQ(stock(kCoffee, 1), coffeeBefore - 2000) << "one live sale took its coffee";

    // Finalised while a reopening waited: the reopening undoes that sale.
    const auto open = created(orderBody(json::array({line(kCoffee, 1, 18.90)})));
    // Here the stale reading goes the other way: before the lock the order is still open, and a
    // reopening that relied on it would answer 409.
    const auto [finalised, undone] = heldOpen([&] { return finalise(open); }, [&] { return reopen(open); });
    EXPECT_EQ(finalised.status, 201) << finalised.text;
    EXPECT_EQ(undone.status, 200) << undone.text;
    EXPECT_EQ(orderStatus(open), "ABERTO|");
    EXPECT_EQ(liveSalesOf(open), 0);
    // The 2000 missing belong to the earlier order, whose sale still stands; the 1000 taken by
    // this one came back.
    EXPECT_EQ(stock(kCoffee, 1), coffeeBefore - 2000) << "the reopened order holds no coffee";
}

TEST_F(OrderFinalisationTest, EightFinalisationsAtOnceMakeOneSale) {
    openShift(1);
    const auto id = created(orderBody(coffeeAndRice()));
    const std::int64_t coffeeBefore = stock(kCoffee, 1);
    // No order is imposed here: whichever request gets the lock first makes the sale, and the
    // others have to find it.
    const auto answers = together(8, [&] { return finalise(id); });
    int made = 0, repeated = 0;
    for (const auto& a : answers) {
        if (a.status == 201) ++made;
        if (a.status == 200) ++repeated;
        // Every answer names the same sale, whether it made it or repeated it.
        EXPECT_EQ(a.body["venda_id"], answers.front().body["venda_id"]) << a.text;
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(repeated, 7);
    // Sales of any status are counted, so one that was made and then cancelled would show as well.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM vendas WHERE pedido_venda_id = " + std::to_string(id)), 1);
    EXPECT_EQ(stock(kCoffee, 1), coffeeBefore - 2000);

    // Sent again later, the same sale answers.
    const auto later = finalise(id);
    // The repeat is recognised from the order itself long after the race, and it still gives the
    // sale's own total.
    EXPECT_EQ(later.status, 200);
    EXPECT_EQ(later.body["venda_id"], answers.front().body["venda_id"]);
    EXPECT_DOUBLE_EQ(later.body["total"].get<double>(), 65.70);
}

TEST_F(OrderFinalisationTest, ReopeningIsRefusedWhenItWouldUndoWhatCannotBeUndone) {
    const auto ana = client("Ana Souza");
    // Settled: the first of three instalments received.
    const auto settled = created(orderBody(json::array({line(kCoffee, 1, 90)}),
                                           {{"cliente_id", ana}, {"forma_pagamento", "PRAZO"}, {"parcelas", 3}}));
    const auto settledSale = finalise(settled, {{"caixa_terminal_id", nullptr}});
    ASSERT_EQ(settledSale.status, 201) << settledSale.text;
    // The instalments are stored in order, so the lowest id is 1/3, the one named in the message
    // expected below.
    const auto first = integer("SELECT MIN(id) FROM contas_financeiras WHERE origem = 'VENDA' AND origem_id = " +
                               settledSale.body["venda_id"].dump());
    const auto paid = call("POST", "/financeiro-v28/contas/" + std::to_string(first) + "/quitar", token("admin"),
                           json::object());
    ASSERT_EQ(paid.status, 201) << paid.text;
    // Received at a till closed since.
    const auto shift = openShift(1);
    const auto tilled = created(orderBody(json::array({line(kCoffee, 1, 18.90)})));
    // The sale has to be made while the shift is open, and the shift closed only after that.
    ASSERT_EQ(finalise(tilled).status, 201);
    ASSERT_EQ(call("POST", "/caixa/fechar", token("admin"), {{"caixa_id", shift}, {"valor_fechamento", 118.90}}).status,
              200);
    // Left open on purpose, so creating it after the till has closed makes no difference.
    const auto open = created(orderBody(json::array({line(kCoffee, 1, 18.90)})));

    const struct {
        const char* name;
        std::int64_t order;
        std::string detail;
        std::string statusAfter;
    } cases[] = {
        {"a settled receivable", settled,
         "O pedido #" + std::to_string(settled) +
             " tem conta a receber já baixada (parcela 1/3): estorne a baixa antes de reabrir.",
         "FINALIZADO"},
        {"a till closed since", tilled,
         "O caixa em que o pedido foi recebido já foi fechado; o pedido não pode mais ser reaberto.", "FINALIZADO"},
        {"an open order", open, "O pedido #" + std::to_string(open) + " já está em aberto.", "ABERTO"},
    };
    // Taken after the sales, the settlement and the closing, so that only the refused reopenings
    // lie between the two readings.
    const std::string stockBefore = stockOfBoth(), receivablesBefore = openReceivables();
    for (const auto& c : cases) {
        const auto answer = reopen(c.order);
        EXPECT_EQ(answer.status, 409) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body.value("detail", ""), c.detail) << c.name;
        // A refusal must leave the order as it was, finalised or open.
        EXPECT_EQ(text("SELECT status FROM pedidos_venda WHERE id = " + std::to_string(c.order)), c.statusAfter)
            << c.name;
    }
    EXPECT_EQ(stockOfBoth(), stockBefore);
    EXPECT_EQ(openReceivables(), receivablesBefore);
    // Reopening cancels the sale, so a single cancelled one would mean that a refusal came too
    // late.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM vendas WHERE status = 'CANCELADA'"), 0);
}

TEST_F(OrderFinalisationTest, APartlySettledReceivableIsReversedAndThenTheOrderReopens) {
    const auto ana = client("Ana Souza");
    // The answer is kept as text, so that the whole summary is compared later and not chosen
    // fields.
    const auto summary = [&] {
        const auto answer = call("GET", "/financeiro-v28/resumo?unidade_id=1&tipo=RECEITA", token("admin"));
        EXPECT_EQ(answer.status, 200) << answer.text;
        return answer.body.dump();
    };
    const std::string receivablesBefore = openReceivables(), stockBefore = stockOfBoth(), summaryBefore = summary();
    // 90,00 in three of 30,00; 10,00 of the first received.
    const auto id = created(orderBody(json::array({line(kCoffee, 1, 90)}),
                                      {{"cliente_id", ana}, {"forma_pagamento", "PRAZO"}, {"parcelas", 3}}));
    const auto done = finalise(id, {{"caixa_terminal_id", nullptr}});
    ASSERT_EQ(done.status, 201) << done.text;
    const std::string sale = done.body["venda_id"].dump(), o = std::to_string(id);
    const auto first = integer("SELECT MIN(id) FROM contas_financeiras WHERE origem = 'VENDA' AND origem_id = " + sale);
    const std::string account = "/financeiro-v28/contas/" + std::to_string(first);
    // The amount is sent in reais, 10 of the 30 due, and is found below as 1000 cents.
    const auto paid = call("POST", account + "/baixa-parcial", token("admin"), {{"principal", 10}});
    ASSERT_EQ(paid.status, 201) << paid.text;

    const auto refused = reopen(id);
    // A part received blocks the reopening just as a full settlement does.
    EXPECT_EQ(refused.status, 409) << refused.text;
    EXPECT_EQ(refused.body.value("detail", ""),
              "O pedido #" + o + " tem conta a receber já baixada (parcela 1/3): estorne a baixa antes de reabrir.");
    EXPECT_EQ(orderStatus(id), "FINALIZADO|" + sale);

    // As the message says: the settlement reversed, then the order reopened.
    const auto reversed = call("POST", account + "/baixas/" + paid.body["id"].dump() + "/estornar", token("admin"),
                               json::object());
    ASSERT_EQ(reversed.status, 200) << reversed.text;
    // With nothing left received the instalment is open again, which is what lets the order be
    // reopened.
    EXPECT_EQ(reversed.body["status"], "ABERTO");
    const auto reopened = reopen(id);
    ASSERT_EQ(reopened.status, 200) << reopened.text;
    EXPECT_EQ(reopened.body["contas_canceladas"], 3);

    EXPECT_EQ(orderStatus(id), "ABERTO|");
    EXPECT_EQ(text("SELECT status FROM vendas WHERE id = " + sale), "CANCELADA");
    // The amount settled has to be back to 0 as well: a cancelled account that still showed 1000
    // would count money that was returned.
    EXPECT_EQ(text("SELECT group_concat(status || ' ' || valor_baixado, ', ') FROM (SELECT status, valor_baixado FROM "
                   "contas_financeiras WHERE origem = 'VENDA' AND origem_id = " + sale + " ORDER BY id)"),
              "CANCELADO 0, CANCELADO 0, CANCELADO 0");
    // The settlement stays in the history, reversed.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM baixas_financeiras WHERE conta_id = " + std::to_string(first) +
                      " AND principal = 1000 AND estornada_em <> ''"),
              1);
    EXPECT_EQ(openReceivables(), receivablesBefore);
    EXPECT_EQ(stockOfBoth(), stockBefore);
    EXPECT_EQ(summary(), summaryBefore);
    // Today's realised cash flow: the 10,00 in and back out.
    const auto flow = call("GET", "/fluxo-v28?unidade_id=1&modo=REALIZADO&data_ini=" + shopDate(0) + "&data_fim=" +
                                      shopDate(0),
                           token("admin"));
    ASSERT_EQ(flow.status, 200) << flow.text;
    std::string mine;
    // Only entries that name this order are gathered, so other movements of the day do not affect
    // the result.
    for (const auto& e : flow.body)
        if (e["descricao"].get<std::string>().find("(pedido #" + o + ")") != std::string::npos)
            mine += e["descricao"].get<std::string>() + " " + e["valor"].dump() + "; ";
    // The reversal is an entry of its own for -10 and the original stays, so the two add up to
    // nothing while both remain visible.
    EXPECT_EQ(mine, "Venda #" + sale + " (pedido #" + o + ") - Ana Souza 10; Estorno: Venda #" + sale + " (pedido #" +
                        o + ") - Ana Souza -10; ");
}

TEST_F(OrderFinalisationTest, TheSellersTermsAreCheckedAgainWhenFinalising) {
    const auto ana = client("Ana Souza");
    const auto id = created(orderBody(json::array({line(kCoffee, 1, 18.90)}),
                                      {{"cliente_id", ana}, {"forma_pagamento", "PRAZO"}, {"vendedor_id", kMarcos}}));
    // The seller could still sell on account when the order was accepted; the permission is
    // withdrawn before it is finalised.
    exec("UPDATE vendedores SET permite_venda_prazo = 0 WHERE id = 1");
    const auto refused = finalise(id, {{"caixa_terminal_id", nullptr}});
    EXPECT_EQ(refused.status, 422) << refused.text;
    // Only the seller's name is looked for, so the rest of the message may be reworded.
    EXPECT_NE(refused.body.value("detail", "").find("Marcos Oliveira"), std::string::npos) << refused.text;
    EXPECT_EQ(orderStatus(id), "ABERTO|");
}

}  // namespace
}  // namespace mervana::service::testing
