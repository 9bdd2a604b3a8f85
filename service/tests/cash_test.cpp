// The cash register: a terminal's day from opening to closing, the figures it
// adds up, what it refuses, and who may do what in which unit.

#include "service/tests/support/service_fixture.hpp"

#include <functional>
#include <regex>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo: unit 1 has terminals 1 and 2, unit 2 terminal 3. Product 1 is coffee
// at 18.90.
constexpr int kCoffee = 1;

// The itens of a sale with one line. No price is sent, so the product's own 18.90 applies, and the
// expected sums in the tests are multiples of it: 37.80 for two, 56.70 for three. json::array
// fixes the outer level as an array instead of leaving that to the nesting of the braces.
json coffee(int quantity) { return json::array({{{"produto_id", kCoffee}, {"quantidade", quantity}}}); }

// One helper for each thing a till can do. They return the answer unchecked, so that the same
// helper serves accepted and refused requests; openedShift is the exception and expects success. A
// till is opened and read by its terminal number, but moved and closed by the id of the shift that
// the opening returned.
class CashTest : public ServiceTest {
protected:
    Answer summary(int terminal, int unit = 1, const std::string& user = "caixa") const {
        return call("GET", "/caixa/resumo?unidade_id=" + std::to_string(unit) + "&caixa_terminal_id=" +
                               std::to_string(terminal), token(user));
    }
    Answer open(int terminal, json amount, int unit = 1, const std::string& user = "caixa") const {
        return call("POST", "/caixa/abrir", token(user),
                    {{"unidade_id", unit}, {"caixa_terminal_id", terminal}, {"valor_abertura", amount}});
    }
    Answer move(std::int64_t shift, const char* kind, json amount, const std::string& user = "caixa",
                const char* description = "") const {
        return call("POST", "/caixa/movimento", token(user),
                    {{"caixa_id", shift}, {"tipo", kind}, {"descricao", description}, {"valor", amount}});
    }
    Answer close(std::int64_t shift, json counted, const std::string& user = "caixa") const {
        return call("POST", "/caixa/fechar", token(user), {{"caixa_id", shift}, {"valor_fechamento", counted}});
    }
    // By default one coffee paid by PIX at unit 1 and at no till. The merge patch overrides single
    // members and replaces itens as a whole; a sale belongs to a till only if extra gives
    // caixa_terminal_id.
    Answer sell(json extra, const std::string& user = "caixa") const {
        json body = {{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"itens", coffee(1)}};
        body.merge_patch(extra);
        return call("POST", "/vendas", token(user), body);
    }
    std::int64_t openedShift(int terminal, double amount = 100, int unit = 1, const std::string& user = "caixa") {
        const auto answer = open(terminal, amount, unit, user);
        // EXPECT rather than ASSERT, because the latter can only be used in functions that return
        // nothing.
        EXPECT_EQ(answer.status, 201) << answer.text;
        return answer.body["caixa"]["id"].get<std::int64_t>();
    }
    // Needs an accepted sale, as it looks the row up by the id in the answer. A sale with no shift
    // gives 0, which the tests use for "none".
    std::int64_t shiftOfSale(const Answer& sale) {
        return integer("SELECT COALESCE(caixa_id, 0) FROM vendas WHERE id = " + sale.body["venda_id"].dump());
    }
};

// A sale made offline belongs to the shift that was open at its terminal when
// it was made, even one closed since; none when the till was closed then.
TEST_F(CashTest, ALateSaleCountsInTheShiftOpenWhenItWasMade) {
    // Far enough back that the whole shift, from 08:00 to 18:00 UTC, lies in the past at any hour
    // the test runs.
    const std::string d2 = utcDate(-2);
    const auto earlier = openedShift(1);
    // Closed before the second opening, because a terminal cannot have two open shifts.
    ASSERT_EQ(close(earlier, 100).status, 200);
    // Moved into the past directly in the table, since the open and close requests carry no time
    // of their own.
    exec("UPDATE caixa_turnos SET aberto_em = '" + d2 + "T08:00:00', fechado_em = '" + d2 + "T18:00:00' WHERE id = " +
         std::to_string(earlier));
    const auto current = openedShift(1);
    // A cash sale of 18.90 at terminal 1 that says when it was made. Using cash matters for the
    // check of the drawer at the end.
    const auto lateAt = [&](const std::string& made) {
        return sellLate({{"unidade_id", 1}, {"forma_pagamento", "DINHEIRO"}, {"valor_recebido", 20},
                         {"caixa_terminal_id", 1}, {"itens", coffee(1)}, {"feita_em", made}});
    };
    // The sales are sent while this table is being built, from top to bottom, all with the second
    // shift already open. So the two with no shift show that a late sale does not simply fall to
    // whichever shift is open on arrival. 07:59:59 is one second before the earlier shift began.
    const struct {
        const char* name;
        Answer sale;
        std::int64_t shift;
    } cases[] = {
        {"made during the earlier shift", lateAt(d2 + "T12:00:00Z"), earlier},
        {"made after it closed", lateAt(d2 + "T20:00:00Z"), 0},
        {"made before it opened", lateAt(d2 + "T07:59:59Z"), 0},
        {"online now", sell({{"caixa_terminal_id", 1}}), current},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.sale.status, 201) << c.name << ": " << c.sale.text;
        EXPECT_EQ(shiftOfSale(c.sale), c.shift) << c.name;
    }
    // The closed shift keeps what was expected when it was closed; the open
    // one counts only its own sale (PIX), so its drawer holds the opening.
    EXPECT_EQ(summary(1).body["dinheiro_esperado"], 100);
    // One online coffee. A late sale wrongly put in this shift would be cash and raise the
    // expected 100 to 118.90.
    EXPECT_EQ(summary(1).body["formas"]["PIX"], 18.9);
}

// A till without an open shift answers with zeros and an empty list rather than leaving members
// out. This holds before the first opening and again after closing, when the day's figures are
// found in the history only.
void expectClosed(const json& s) {
    EXPECT_EQ(s["status"], "FECHADO");
    EXPECT_TRUE(s["caixa"].is_null());
    for (const char* form : {"DINHEIRO", "PIX", "CARTAO", "PRAZO", "TOTAL"}) EXPECT_EQ(s["formas"][form], 0) << form;
    EXPECT_EQ(s["suprimentos"], 0);
    EXPECT_EQ(s["sangrias"], 0);
    EXPECT_EQ(s["dinheiro_esperado"], 0);
    EXPECT_EQ(s["movimentos"], json::array());
}

bool isUtcTime(const json& value) {
    // Checks the shape, not whether the date exists. The whole text must match, so a fraction of a
    // second or a zone suffix is refused. Static, so the pattern is compiled once.
    static const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)");
    return value.is_string() && std::regex_match(value.get<std::string>(), shape);
}

TEST_F(CashTest, AWholeDayAddsUpSalesAndMovementsAndIsKeptInTheHistory) {
    // Before the first opening the till must already answer, as closed.
    expectClosed(summary(1).body);

    const auto opened = open(1, 100.5);
    ASSERT_EQ(opened.status, 201) << opened.text;
    EXPECT_EQ(opened.body["status"], "ABERTO");
    // A reference into opened, which has to stay alive: the opening time is compared with the
    // history at the end.
    const auto& caixa = opened.body["caixa"];
    const auto shift = caixa["id"].get<std::int64_t>();
    EXPECT_EQ(caixa["terminal_nome"], "Caixa 1");
    EXPECT_EQ(caixa["valor_abertura"], 100.5);
    EXPECT_TRUE(isUtcTime(caixa["aberto_em"])) << caixa;

    // Counted: cash 2 x 18.90 paid with 50 (12.20 change stays out of the
    // drawer), PIX 18.90, card 3 x 18.90. Not counted: a sale at the other
    // terminal, one without a terminal, and one cancelled later.
    const auto cash = sell({{"forma_pagamento", "DINHEIRO"}, {"valor_recebido", 50}, {"itens", coffee(2)},
                            {"caixa_terminal_id", 1}});
    ASSERT_EQ(cash.status, 201) << cash.text;
    // 50.00 - 37.80.
    EXPECT_EQ(cash.body["troco"], 12.2);
    const auto pix = sell({{"caixa_terminal_id", 1}});
    const auto card = sell({{"forma_pagamento", "CARTAO"}, {"itens", coffee(3)}, {"caixa_terminal_id", 1}});
    // Accepted although terminal 2 has no open shift, and so is the next sale without any till: at
    // this point the rule that demands an open till is switched off in the settings. The test
    // removes that setting further down.
    const auto elsewhere = sell({{"forma_pagamento", "DINHEIRO"}, {"valor_recebido", 100}, {"caixa_terminal_id", 2}});
    const auto noTerminal = sell({{"forma_pagamento", "DINHEIRO"}, {"valor_recebido", 100}});
    const auto cancelled = sell({{"forma_pagamento", "DINHEIRO"}, {"valor_recebido", 20}, {"caixa_terminal_id", 1}});
    for (const auto* s : {&pix, &card, &elsewhere, &noTerminal, &cancelled}) ASSERT_EQ(s->status, 201) << s->text;
    // Only the sale rung up at terminal 1 gets the shift; the other two are stored with none.
    EXPECT_EQ(shiftOfSale(cash), shift);
    EXPECT_EQ(shiftOfSale(elsewhere), 0);
    EXPECT_EQ(shiftOfSale(noTerminal), 0);
    // Changed in the table after the sale was given to the shift, so it is the status that must
    // keep it out of the sums. Counted by mistake, it would turn the cash of 37.80 into 56.70.
    exec("UPDATE vendas SET status = 'CANCELADA' WHERE id = " + cancelled.body["venda_id"].dump());

    // The spaces around the description are there to be trimmed; the list below expects the text
    // without them.
    ASSERT_EQ(move(shift, "SUPRIMENTO", 50, "caixa", "  Troco extra  ").status, 201);
    // Made by another user than the one who opened the till, to show that each movement keeps the
    // name of its own author.
    ASSERT_EQ(move(shift, "SANGRIA", 30.25, "gerente", "Depósito no banco").status, 201);

    const auto day = summary(1).body;
    EXPECT_EQ(day["status"], "ABERTO");
    EXPECT_EQ(day["caixa"]["id"], shift);
    // The price of the goods, not the 50.00 handed over. EXPECT_DOUBLE_EQ allows for the last bits
    // in which sums of fractions may differ.
    EXPECT_DOUBLE_EQ(day["formas"]["DINHEIRO"].get<double>(), 37.80);
    EXPECT_DOUBLE_EQ(day["formas"]["PIX"].get<double>(), 18.90);
    EXPECT_DOUBLE_EQ(day["formas"]["CARTAO"].get<double>(), 56.70);
    EXPECT_DOUBLE_EQ(day["formas"]["PRAZO"].get<double>(), 0);
    // 37.80 + 18.90 + 56.70, with sales of all forms but without the supply and the withdrawal.
    EXPECT_DOUBLE_EQ(day["formas"]["TOTAL"].get<double>(), 113.40);
    EXPECT_DOUBLE_EQ(day["suprimentos"].get<double>(), 50);
    EXPECT_DOUBLE_EQ(day["sangrias"].get<double>(), 30.25);
    // 100.50 + 37.80 + 50 - 30.25
    EXPECT_DOUBLE_EQ(day["dinheiro_esperado"].get<double>(), 158.05);
    // In the order in which they were made.
    const struct {
        const char* tipo;
        const char* descricao;
        double valor;
        const char* usuario;
    } moves[] = {{"SUPRIMENTO", "Troco extra", 50, "Carlos Pereira"},
                 {"SANGRIA", "Depósito no banco", 30.25, "Gabriela Martins"}};
    // Must hold before the loop reads the movements by index.
    ASSERT_EQ(day["movimentos"].size(), std::size(moves)) << day["movimentos"];
    for (std::size_t i = 0; i < std::size(moves); ++i) {
        const auto& m = day["movimentos"][i];
        EXPECT_EQ(m["tipo"], moves[i].tipo);
        EXPECT_EQ(m["descricao"], moves[i].descricao);
        EXPECT_DOUBLE_EQ(m["valor"].get<double>(), moves[i].valor);
        EXPECT_EQ(m["usuario_nome"], moves[i].usuario);
        EXPECT_TRUE(isUtcTime(m["criado_em"])) << m;
    }
    // Both addresses answer with the same body, so a change to one has to reach the other.
    EXPECT_EQ(summary(1).body, call("GET", "/caixa/status?unidade_id=1&caixa_terminal_id=1", token("caixa")).body);
    // The cash sale at terminal 2 found no open shift there, so it appears in no summary.
    expectClosed(summary(2).body);

    // Counted five cents short of the expected 158.05. The difference is counted minus expected,
    // so a shortage is negative: -0.05.
    const auto closed = close(shift, 158);
    ASSERT_EQ(closed.status, 200) << closed.text;
    EXPECT_EQ(closed.body["status"], "FECHADO");
    EXPECT_DOUBLE_EQ(closed.body["valor_esperado"].get<double>(), 158.05);
    EXPECT_DOUBLE_EQ(closed.body["valor_fechamento"].get<double>(), 158);
    EXPECT_DOUBLE_EQ(closed.body["diferenca"].get<double>(), -0.05);
    expectClosed(summary(1).body);

    // Once closed, the till takes no more sales (the shop's default rule).
    exec("DELETE FROM configuracoes WHERE chave = 'exigir_caixa_aberto'");
    // Refused for the closed till alone; the same request was accepted earlier in the day.
    const auto afterClosing = sell({{"caixa_terminal_id", 1}});
    EXPECT_EQ(afterClosing.status, 409) << afterClosing.text;

    // A second shift at the same terminal, opened with nothing in it, so that the history has one
    // open and one closed entry to tell apart.
    const auto next = openedShift(1, 0);
    const auto list = call("GET", "/caixas/historico?unidade_id=1&limite=2000", token("caixa"));
    ASSERT_EQ(list.status, 200) << list.text;
    // Two shifts and no more: the refused sale and the sales without a shift have left no trace
    // here.
    ASSERT_EQ(list.body.size(), 2u);
    const auto& newest = list.body[0];
    EXPECT_EQ(newest["id"], next);
    EXPECT_EQ(newest["status"], "ABERTO");
    // An open shift is listed too, with its closing time and count as null rather than 0, which
    // would read as a drawer counted empty.
    EXPECT_TRUE(newest["fechado_em"].is_null());
    EXPECT_TRUE(newest["valor_fechamento"].is_null());
    EXPECT_EQ(newest["total_vendas"], 0);
    const auto& day1 = list.body[1];
    EXPECT_EQ(day1["id"], shift);
    EXPECT_EQ(day1["status"], "FECHADO");
    EXPECT_EQ(day1["usuario"], "Carlos Pereira");
    EXPECT_EQ(day1["aberto_em"], caixa["aberto_em"]);
    EXPECT_TRUE(isUtcTime(day1["fechado_em"])) << day1;
    // The closed day keeps the figures it had when open. 113.40 confirms that the cancelled sale
    // stays out of the history as well.
    const struct {
        const char* member;
        double value;
    } figures[] = {{"valor_abertura", 100.5}, {"valor_fechamento", 158}, {"total_vendas", 113.40},
                   {"dinheiro", 37.80},       {"pix", 18.90},             {"cartao", 56.70},
                   {"prazo", 0}};
    for (const auto& f : figures) EXPECT_DOUBLE_EQ(day1[f.member].get<double>(), f.value) << f.member;
}

// Where the shop requires an open till (its default), a sale made now at a
// till without an open shift, or at no till, is refused and leaves nothing
// behind; the rule follows the unit's own setting over the company's.
TEST_F(CashTest, ASaleMadeNowNeedsAnOpenTillWhereTheShopRequiresIt) {
    // Lambdas, so that each call counts afresh.
    const auto sales = [&] { return integer("SELECT COUNT(*) FROM vendas"); };
    const auto coffeeStock = [&] { return integer("SELECT COALESCE(SUM(quantidade), 0) FROM estoque WHERE produto_id = 1"); };
    // Terminal 1 stays open through all cases and terminal 2 closed; a terminal of 0 in the table
    // stands for a sale at no till.
    const auto shift1 = openedShift(1);
    const struct {
        const char* name;
        const char* company;  // the company-wide value; nullptr: never set (default)
        const char* unit1;    // unit 1's own value; nullptr: none
        int terminal;
        int status;
        const char* detail;
    } cases[] = {
        {"default rule, closed till", nullptr, nullptr, 2, 409, "O caixa está fechado. Abra o caixa antes de vender."},
        {"default rule, no till", nullptr, nullptr, 0, 422,
         "Esta loja exige caixa aberto para vender: informe o caixa da venda."},
        {"default rule, open till", nullptr, nullptr, 1, 201, ""},
        {"rule off for the company", "NAO", nullptr, 2, 201, ""},
        {"rule off for the company, no till", "NAO", nullptr, 0, 201, ""},
        {"rule on for the unit over the company's off", "NAO", "SIM", 2, 409,
         "O caixa está fechado. Abra o caixa antes de vender."},
        {"rule off for the unit over the company's on", "SIM", "NAO", 2, 201, ""},
    };
    for (const auto& c : cases) {
        // Removes both the company's and the unit's value, so that each case starts from the
        // default and not from what the previous one set.
        exec("DELETE FROM configuracoes WHERE chave = 'exigir_caixa_aberto'");
        // Unit 0 holds the value for the whole company.
        if (c.company)
            exec(std::string("INSERT INTO configuracoes (chave, unidade_id, valor) VALUES ('exigir_caixa_aberto', 0, '") +
                 c.company + "')");
        if (c.unit1)
            exec(std::string("INSERT INTO configuracoes (chave, unidade_id, valor) VALUES ('exigir_caixa_aberto', 1, '") +
                 c.unit1 + "')");
        // Taken anew for each case, because the accepted sales in between change both figures.
        const auto salesBefore = sales();
        const auto stockBefore = coffeeStock();
        const auto answer = sell({{"caixa_terminal_id", c.terminal}});
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        if (c.status == 201) {
            // With the rule off, a sale at the closed terminal 2 or at no till is kept without a
            // shift; it is not given to the one open at terminal 1.
            EXPECT_EQ(shiftOfSale(answer), c.terminal == 1 ? shift1 : 0) << c.name;
            // The checks below are about refusals; an accepted sale does change the counts.
            continue;
        }
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
        EXPECT_EQ(sales(), salesBefore) << c.name;
        EXPECT_EQ(coffeeStock(), stockBefore) << c.name;
    }
}

// The till's status tells the point of sale whether the shop refuses sales
// at a closed till, so it can say so before a basket is rung up.
TEST_F(CashTest, TheTillStatusSaysWhetherAnOpenTillIsRequired) {
    // Asks again on each call, so a changed setting must show in the very next answer.
    const auto required = [&] {
        return call("GET", "/caixa/status?unidade_id=1&caixa_terminal_id=1", token("caixa")).body["exige_caixa_aberto"];
    };
    exec("DELETE FROM configuracoes WHERE chave = 'exigir_caixa_aberto'");
    // With no setting stored at all, the default is to require an open till.
    EXPECT_EQ(required(), true);
    exec("INSERT INTO configuracoes (chave, unidade_id, valor) VALUES ('exigir_caixa_aberto', 1, 'NAO')");
    // The unit's own value alone is enough to switch the rule off.
    EXPECT_EQ(required(), false);
}

TEST_F(CashTest, ALateOfflineSaleIsKeptWhetherOrNotItsTillIsOpen) {
    // Never refused for its till, whatever the rule: it may arrive after its shift ended.
    exec("DELETE FROM configuracoes WHERE chave = 'exigir_caixa_aberto'");
    // Terminal 2 has not been opened yet. The same body is sent twice, so that only the state of
    // the till differs between the two sales.
    const json body = {{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"itens", coffee(1)}, {"caixa_terminal_id", 2}};
    const auto closedTill = sellLate(body);
    ASSERT_EQ(closedTill.status, 201) << closedTill.text;
    // Stored, but in no shift.
    EXPECT_EQ(shiftOfSale(closedTill), 0);

    const auto shift = openedShift(2);
    const auto openTill = sellLate(body);
    ASSERT_EQ(openTill.status, 201) << openTill.text;
    EXPECT_EQ(shiftOfSale(openTill), shift);
    // One coffee, not two: opening the till does not take in the late sale that came before it.
    EXPECT_DOUBLE_EQ(summary(2).body["formas"]["PIX"].get<double>(), 18.90);
}

TEST_F(CashTest, AWithdrawalMayEmptyTheDrawerButNotTakeMore) {
    // Opened with 20.00, to which the two coffees paid in cash add 37.80. The 100 handed over
    // plays no part, as the change goes back.
    const auto shift = openedShift(1, 20);
    ASSERT_EQ(sell({{"forma_pagamento", "DINHEIRO"}, {"valor_recebido", 100}, {"itens", coffee(2)},
                    {"caixa_terminal_id", 1}}).status, 201);
    ASSERT_EQ(sell({{"forma_pagamento", "CARTAO"}, {"caixa_terminal_id", 1}}).status, 201);
    // Cash expected: 20 + 37.80; the card sale is not in the drawer.
    const auto tooMuch = move(shift, "SANGRIA", 57.81);
    EXPECT_EQ(tooMuch.status, 422);
    // One cent more than the drawer holds. The message writes amounts the Brazilian way, with a
    // comma for the cents and a point for the thousands.
    EXPECT_EQ(tooMuch.body["detail"], "Sangria de R$ 57,81 maior que o dinheiro esperado no caixa (R$ 57,80).");
    // Exactly what is expected may be taken, leaving 0.
    ASSERT_EQ(move(shift, "SANGRIA", 57.80).status, 201);
    EXPECT_DOUBLE_EQ(summary(1).body["dinheiro_esperado"].get<double>(), 0);
    // With the drawer at zero, even one cent is refused.
    EXPECT_EQ(move(shift, "SANGRIA", 0.01).status, 422);
    // A supply raises the limit again without any sale: 0 + 1234.50.
    ASSERT_EQ(move(shift, "SUPRIMENTO", 1234.5).status, 201);
    EXPECT_EQ(move(shift, "SANGRIA", 2000).body["detail"],
              "Sangria de R$ 2.000,00 maior que o dinheiro esperado no caixa (R$ 1.234,50).");
}

TEST_F(CashTest, ADescriptionIsLimitedInCharactersNotBytes) {
    const auto shift = openedShift(1);
    std::string accented;
    // 200 characters make 400 bytes, so a limit counted in bytes would refuse a text that has to
    // be accepted.
    for (int i = 0; i < 200; ++i) accented += "ç";  // two bytes each
    const auto kept = move(shift, "SUPRIMENTO", 5, "caixa", accented.c_str());
    ASSERT_EQ(kept.status, 201) << kept.text;
    // Kept whole, neither shortened nor cut in the middle of a character.
    EXPECT_EQ(summary(1).body["movimentos"][0]["descricao"], accented);
    // The 201st character, one above the limit.
    accented += "ç";
    EXPECT_EQ(move(shift, "SUPRIMENTO", 5, "caixa", accented.c_str()).status, 422);
}

TEST_F(CashTest, RefusalsChangeNothing) {
    // One open till and one closed till, so that each request can be tried against the state that
    // must refuse it.
    const auto open1 = openedShift(1);
    const auto closed2 = openedShift(2);
    ASSERT_EQ(close(closed2, 100).status, 200);
    exec("INSERT INTO caixas_terminais (id, unidade_id, nome, ativo) VALUES (9, 1, 'Caixa velho', 0)");
    // Counted after the preparation, so that a later difference can only come from the refused
    // requests.
    const auto shifts = integer("SELECT COUNT(*) FROM caixa_turnos");
    // Read as text, to show at the end that a second closing did not stamp a new time on the
    // shift.
    const auto closedAt = db_->connect()->execAndGet("SELECT fechado_em FROM caixa_turnos WHERE id = " +
                                                     std::to_string(closed2)).getString();

    // Each of these pairs a body with the address it goes to, so that the table can mix requests
    // to all three routes.
    const auto abrir = [](json body) { return std::pair{std::string("/caixa/abrir"), std::move(body)}; };
    const auto movimento = [](json body) { return std::pair{std::string("/caixa/movimento"), std::move(body)}; };
    const auto fechar = [](json body) { return std::pair{std::string("/caixa/fechar"), std::move(body)}; };
    // 409 is for a till in the wrong state, 422 for unusable values and 404 for a shift that does
    // not exist. A terminal that does not exist is 422 when opening, because it is a field of the
    // body there. An amount of 0.004 is above zero as sent but comes to no cent, so it is refused
    // like 0.
    const struct {
        const char* name;
        std::pair<std::string, json> request;
        int status;
        const char* detail;  // empty: any
    } cases[] = {
        {"open an open till", abrir({{"unidade_id", 1}, {"caixa_terminal_id", 1}, {"valor_abertura", 10}}), 409,
         "O caixa Caixa 1 já está aberto."},
        {"open another unit's till", abrir({{"unidade_id", 1}, {"caixa_terminal_id", 3}}), 422,
         "O caixa informado não pertence a esta unidade."},
        {"open a till that does not exist", abrir({{"unidade_id", 1}, {"caixa_terminal_id", 999}}), 422, ""},
        {"open a till taken out of use", abrir({{"unidade_id", 1}, {"caixa_terminal_id", 9}}), 422,
         "O caixa Caixa velho está desativado."},
        {"open with a negative amount", abrir({{"unidade_id", 1}, {"caixa_terminal_id", 2}, {"valor_abertura", -0.01}}),
         422, "O valor de abertura não pode ser negativo."},
        {"open with a text amount", abrir({{"unidade_id", 1}, {"caixa_terminal_id", 2}, {"valor_abertura", "10"}}), 422,
         ""},
        {"open without a till", abrir({{"unidade_id", 1}}), 422, "Informe o caixa."},
        {"movement of 0 (an empty field)", movimento({{"caixa_id", open1}, {"tipo", "SANGRIA"}, {"valor", 0}}), 422,
         "O valor deve ser maior que zero."},
        {"movement under half a cent", movimento({{"caixa_id", open1}, {"tipo", "SUPRIMENTO"}, {"valor", 0.004}}), 422,
         "O valor deve ser maior que zero."},
        {"negative movement", movimento({{"caixa_id", open1}, {"tipo", "SUPRIMENTO"}, {"valor", -5}}), 422, ""},
        {"movement without amount", movimento({{"caixa_id", open1}, {"tipo", "SUPRIMENTO"}}), 422, "Informe o valor."},
        {"movement of an unknown kind", movimento({{"caixa_id", open1}, {"tipo", "ABERTURA"}, {"valor", 5}}), 422,
         "Tipo de movimento inválido: use SUPRIMENTO ou SANGRIA."},
        {"movement on a closed till", movimento({{"caixa_id", closed2}, {"tipo", "SUPRIMENTO"}, {"valor", 5}}), 409,
         "Este caixa está fechado."},
        {"movement on an unknown shift", movimento({{"caixa_id", 999}, {"tipo", "SUPRIMENTO"}, {"valor", 5}}), 404,
         "Caixa não encontrado."},
        {"movement with a long description",
         movimento({{"caixa_id", open1}, {"tipo", "SUPRIMENTO"}, {"valor", 5}, {"descricao", std::string(201, 'x')}}),
         422, ""},
        {"close a closed till", fechar({{"caixa_id", closed2}, {"valor_fechamento", 100}}), 409,
         "Este caixa já está fechado."},
        {"close with a negative count", fechar({{"caixa_id", open1}, {"valor_fechamento", -1}}), 422,
         "O valor contado não pode ser negativo."},
        {"close without a count", fechar({{"caixa_id", open1}}), 422, "Informe o valor contado."},
        {"close an unknown shift", fechar({{"caixa_id", 999}, {"valor_fechamento", 0}}), 404, ""},
    };
    for (const auto& c : cases) {
        const auto answer = call("POST", c.request.first, token("caixa"), c.request.second);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        // An empty detail means that only the status counts.
        if (*c.detail) {
            EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
        }
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM caixa_turnos"), shifts);
    // No movement was accepted during the preparation, so the table must be empty, not merely
    // unchanged.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM caixa_movimentos"), 0);
    EXPECT_EQ(summary(1).body["status"], "ABERTO");
    // The refused closing of terminal 2 must have left the time of the first one.
    EXPECT_EQ(db_->connect()->execAndGet("SELECT fechado_em FROM caixa_turnos WHERE id = " + std::to_string(closed2))
                  .getString(),
              closedAt);

    // Without a terminal the query itself is incomplete, hence 400 and not 404.
    EXPECT_EQ(call("GET", "/caixa/resumo?unidade_id=1", token("caixa")).status, 400);
    EXPECT_EQ(summary(3, 1).status, 404) << "another unit's terminal asked under this unit";
    EXPECT_EQ(summary(9).status, 200) << "a till out of use still shows its state";
}

// Every amount is finite and at most R$ 1.000.000.000,00; a refusal names
// the field. A sale's total is bounded too, so no absurd cash sale reaches
// the drawer.
TEST_F(CashTest, AmountsAreFiniteAndBounded) {
    const auto open1 = openedShift(1, 10);
    // 1e308 still fits a double, but times 100 it would pass the largest one and become infinite;
    // 1e299 survives that, yet is far beyond any 64-bit count of cents. The cases of 1000000000.01
    // test the bound itself, one cent above it.
    const struct {
        const char* name;
        std::string path;
        json body;
        const char* named;
    } refused[] = {
        {"open with 1e308", "/caixa/abrir", {{"unidade_id", 1}, {"caixa_terminal_id", 2}, {"valor_abertura", 1e308}},
         "valor_abertura"},
        {"open with a cent above the bound", "/caixa/abrir",
         {{"unidade_id", 1}, {"caixa_terminal_id", 2}, {"valor_abertura", 1000000000.01}}, "valor_abertura"},
        {"supply of 1e299", "/caixa/movimento", {{"caixa_id", open1}, {"tipo", "SUPRIMENTO"}, {"valor", 1e299}}, "valor"},
        {"supply a cent above the bound", "/caixa/movimento",
         {{"caixa_id", open1}, {"tipo", "SUPRIMENTO"}, {"valor", 1000000000.01}}, "valor"},
        {"withdrawal of 1e308", "/caixa/movimento", {{"caixa_id", open1}, {"tipo", "SANGRIA"}, {"valor", 1e308}}, "valor"},
        {"close counting 1e308", "/caixa/fechar", {{"caixa_id", open1}, {"valor_fechamento", 1e308}}, "valor_fechamento"},
        {"close counting a cent above the bound", "/caixa/fechar",
         {{"caixa_id", open1}, {"valor_fechamento", 1000000000.01}}, "valor_fechamento"},
    };
    for (const auto& c : refused) {
        const auto answer = call("POST", c.path, token("caixa"), c.body);
        EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.text;
        EXPECT_NE(answer.body.value("detail", "").find(c.named), std::string::npos) << c.name << ": " << answer.text;
    }
    // Late sales escape the rule about open tills, so they are tried as well to show that they do
    // not escape this limit.
    for (const bool late : {false, true}) {
        // The price alone equals the bound of 1e9; a million of them make a total of 1e15.
        json hugeSale = {{"forma_pagamento", "DINHEIRO"}, {"valor_recebido", 1e299}, {"caixa_terminal_id", 1},
                         {"itens", {{{"produto_id", kCoffee}, {"quantidade", 1e6}, {"preco", 1e9}}}}};
        // An operation id turns the sale into a late one. It is unique, so the sale cannot be
        // taken for a repeat of an earlier one.
        if (late) hugeSale["client_operation_id"] = uniqueName("offline-");
        EXPECT_EQ(sell(hugeSale).status, 422) << (late ? "late" : "online");
    }
    // Only the till opened at the start of the test, and its drawer still holds the 10 it began
    // with.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM caixa_turnos"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM caixa_movimentos"), 0);
    EXPECT_DOUBLE_EQ(summary(1).body["dinheiro_esperado"].get<double>(), 10);

    // At the bound, accepted.
    const auto atBound = open(2, 1000000000);
    ASSERT_EQ(atBound.status, 201) << atBound.text;
    const auto open2 = atBound.body["caixa"]["id"].get<std::int64_t>();
    // This drawer already held 10, so it now expects more than the bound: the limit applies to
    // each amount, not to their sum.
    EXPECT_EQ(move(open1, "SUPRIMENTO", 1000000000).status, 201);
    const auto closed = close(open2, 1000000000);
    ASSERT_EQ(closed.status, 200) << closed.text;
    // Counted and expected are equal even at this size, with nothing lost to rounding.
    EXPECT_DOUBLE_EQ(closed.body["diferenca"].get<double>(), 0);
}

TEST_F(CashTest, ConcurrentRequestsOpenATillOnceAndNeverWithdrawMoreThanThereIs) {
    constexpr int kSenders = 6;
    // Sends the same request from six senders at once and counts how many were answered 201. The
    // comparison is made first, and its true or false is added as 1 or 0.
    const auto race = [&](const std::function<Answer()>& request) {
        int accepted = 0;
        for (const auto& a : together(kSenders, request)) accepted += a.status == 201;
        return accepted;
    };

    // Looking for an open shift and creating one must act as a single step; otherwise several
    // senders could find the till closed and all open it.
    EXPECT_EQ(race([&] { return open(1, 80); }), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM caixa_turnos WHERE caixa_terminal_id = 1"), 1);
    // Read from the table, since race() returns a count and not the winner's answer.
    const auto shift = integer("SELECT id FROM caixa_turnos WHERE caixa_terminal_id = 1");

    // The 80.00 in the drawer covers one withdrawal of 50.00; the 30.00 left cannot cover a
    // second. If two requests both read 80.00 before either was recorded, two would be accepted
    // and the drawer would go to -20.00.
    EXPECT_EQ(race([&] { return move(shift, "SANGRIA", 50); }), 1);
    EXPECT_DOUBLE_EQ(summary(1).body["dinheiro_esperado"].get<double>(), 30);
}

TEST_F(CashTest, EachProfileReachesTheTillAsItsPermissionsAllow) {
    // Opened by the administrator, so none of the profiles below is asking about a shift of its
    // own.
    const auto shift = openedShift(1, 100, 1, "admin");
    // Reading the till, reading the history and changing the till are separate rights: vendedor
    // may see the till but not the history, financeiro sees both but changes nothing.
    const struct {
        const char* user;
        int read;  // summary and status
        int history;
        int change;  // open, movement, close: 0 when allowed
    } profiles[] = {
        {"gerente", 200, 200, 0},     {"caixa", 200, 200, 0},      {"vendedor", 200, 403, 403},
        {"financeiro", 200, 200, 403}, {"estoquista", 403, 403, 403},
    };
    for (const auto& p : profiles) {
        // estoquista belongs to unit 2; asked about its own unit only the permission decides.
        const int unit = std::string(p.user) == "estoquista" ? 2 : 1;
        // Terminal 3 is the one that belongs to unit 2.
        const int terminal = unit == 2 ? 3 : 1;
        EXPECT_EQ(summary(terminal, unit, p.user).status, p.read) << p.user;
        EXPECT_EQ(call("GET", "/caixa/status?unidade_id=" + std::to_string(unit) + "&caixa_terminal_id=" +
                                  std::to_string(terminal), token(p.user)).status, p.read) << p.user;
        EXPECT_EQ(call("GET", "/caixas/historico?unidade_id=" + std::to_string(unit), token(p.user)).status, p.history)
            << p.user;
        // Only refused changes are tried. An accepted one would alter the shift that the later
        // rows and the checks after the loop rely on.
        if (p.change) {
            EXPECT_EQ(open(terminal, 10, unit, p.user).status, p.change) << p.user;
            EXPECT_EQ(move(shift, "SUPRIMENTO", 10, p.user).status, p.change) << p.user;
            EXPECT_EQ(close(shift, 0, p.user).status, p.change) << p.user;
        }
    }
    // None of the refused movements was recorded, and the refused closings left the till open.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM caixa_movimentos"), 0);
    EXPECT_EQ(summary(1).body["status"], "ABERTO");

    // Each change has its own key: a cashier without caixa_fechar runs the day but cannot close it.
    exec("INSERT INTO usuario_permissoes SELECT id, 'caixa_fechar', 0 FROM usuarios WHERE usuario = 'caixa'");
    // Accepted, which brings the drawer to 100 + 10 = 110, the amount counted next.
    EXPECT_EQ(move(shift, "SUPRIMENTO", 10).status, 201);
    EXPECT_EQ(close(shift, 110).status, 403);
    // Also proves that the refused closing before it did nothing: a till already closed would be
    // answered 409.
    EXPECT_EQ(close(shift, 110, "gerente").status, 200);
    // With no session at all the answer is 401, whereas a signed-in user without the right gets
    // 403.
    EXPECT_EQ(call("GET", "/caixa/resumo?unidade_id=1&caixa_terminal_id=1").status, 401);
}

// What a single-unit user may not reach of another unit's tills is in the
// unit-scope table of access_test.cpp; here, each unit's history holds its own.
TEST_F(CashTest, EachUnitsHistoryHoldsItsOwnTills) {
    // Terminal 3 at unit 2, opened by a user who can work in both units.
    const auto foreign = openedShift(3, 50, 2, "gerente");
    openedShift(1, 10);
    const auto ownUnit = call("GET", "/caixas/historico?unidade_id=1", token("caixa")).body;
    // Both sizes are asserted because reading the first entry of an empty list would be out of
    // bounds. A size of 1 also shows that the other unit's shift is missing.
    ASSERT_EQ(ownUnit.size(), 1u);
    EXPECT_EQ(ownUnit[0]["caixa_terminal_id"], 1);
    const auto otherUnit = call("GET", "/caixas/historico?unidade_id=2", token("gerente")).body;
    ASSERT_EQ(otherUnit.size(), 1u);
    EXPECT_EQ(otherUnit[0]["id"], foreign);
}

TEST_F(CashTest, HistoryIsNewestFirstUpToTheLimit) {
    // The shift ids in the order of opening, oldest first.
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 3; ++i) {
        // All three use the same terminal, so each must be closed before the next can open. The
        // count equals the opening amount, 0, 1 and 2 in turn.
        ids.push_back(openedShift(1, i));
        ASSERT_EQ(close(ids.back(), i).status, 200);
    }
    // Three shifts with a limit of 2, so the oldest one drops out. They may all have been opened
    // within the same second, and the stored times go no finer, yet the order must still follow
    // the openings.
    const auto list = call("GET", "/caixas/historico?unidade_id=1&limite=2", token("caixa")).body;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], ids[2]);
    EXPECT_EQ(list[1]["id"], ids[1]);
}

}  // namespace
}  // namespace mervana::service::testing
