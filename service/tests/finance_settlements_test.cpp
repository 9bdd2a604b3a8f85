// Settlements: partial then full with exact balances, what is refused with
// nothing written, a settled account settled again, settlements racing on
// one account, the detail with its settlements and the interest due.

#include "service/src/finance/accounts.hpp"
#include "service/tests/support/finance_fixture.hpp"

namespace mervana::service::testing {
namespace {

using nlohmann::json;

class FinanceSettlementsTest : public FinanceTest {
protected:
    // valor_baixado|status|data_pagamento, as stored.
    std::string stored(std::int64_t id) {
        return text("SELECT valor_baixado || '|' || status || '|' || data_pagamento FROM contas_financeiras WHERE id = " +
                    std::to_string(id));
    }
    std::int64_t settlementCount() { return integer("SELECT COUNT(*) FROM baixas_financeiras"); }
};

TEST_F(FinanceSettlementsTest, PartialSettlementsLeaveTheRestOpenUntilTheFullOneClosesTheAccount) {
    const auto id = newAccount(accountBody("RECEITA", "Venda a prazo", 300, "2026-05-05", {{"cliente_id", kBruno}}));
    const struct {
        const char* name;
        bool full;
        json body;
        double valorPago, saldo;
        const char* status;
    } steps[] = {
        {"first part", false, {{"principal", 100}}, 100, 200, "PARCIAL"},
        {"with interest and a discount", false, {{"principal", 50}, {"juros", 2.5}, {"desconto", 1}, {"observacao", "Pix"}},
         51.5, 150, "PARCIAL"},
        {"the rest with interest", true, {{"juros", 3}}, 153, 0, "PAGO"},
    };
    for (const auto& s : steps) {
        const auto answer = s.full ? settleAll(id, s.body) : settlePart(id, s.body);
        ASSERT_EQ(answer.status, 201) << s.name << ": " << answer.text;
        EXPECT_DOUBLE_EQ(answer.body["valor_pago"].get<double>(), s.valorPago) << s.name;
        EXPECT_DOUBLE_EQ(answer.body["saldo"].get<double>(), s.saldo) << s.name;
        EXPECT_EQ(answer.body["status"], s.status) << s.name;
    }
    const std::string today = utcDate(0);
    EXPECT_EQ(stored(id), "30000|PAGO|" + today);

    const auto shown = detail(id);
    ASSERT_EQ(shown.status, 200) << shown.text;
    EXPECT_DOUBLE_EQ(shown.body["saldo"].get<double>(), 0);
    EXPECT_EQ(shown.body["conta"]["status"], "PAGO");
    EXPECT_EQ(shown.body["conta"]["data_pagamento"], today);
    EXPECT_DOUBLE_EQ(shown.body["conta"]["valor_pago"].get<double>(), 304.5);  // 100 + 51.50 + 153
    const json& baixas = shown.body["baixas"];
    ASSERT_EQ(baixas.size(), 3u);
    const double principal[] = {100, 50, 150}, interest[] = {0, 2.5, 3}, discount[] = {0, 1, 0}, paid[] = {100, 51.5, 153};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(baixas[i]["principal_baixado"].get<double>(), principal[i]) << i;
        EXPECT_DOUBLE_EQ(baixas[i]["juros"].get<double>(), interest[i]) << i;
        EXPECT_DOUBLE_EQ(baixas[i]["desconto"].get<double>(), discount[i]) << i;
        EXPECT_DOUBLE_EQ(baixas[i]["valor_pago"].get<double>(), paid[i]) << i;
        EXPECT_DOUBLE_EQ(baixas[i]["valor_original"].get<double>(), 300) << i;
        EXPECT_EQ(baixas[i]["usuario_nome"], "Fernanda Costa") << i;
        EXPECT_EQ(baixas[i]["pago_em"].get<std::string>().substr(0, 10), today) << i;
    }
    EXPECT_EQ(baixas[1]["observacao"], "Pix");
    EXPECT_EQ(logLines("Baixa parcial"), 2);
    EXPECT_EQ(logLines("Conta quitada"), 1);
    EXPECT_EQ(text("SELECT descricao FROM registro_atividades WHERE operacao = 'Conta quitada'"),
              "Conta a receber #" + std::to_string(id) + ": baixa de R$ 150,00 de principal, pago R$ 153,00, saldo R$ 0,00");
}

TEST_F(FinanceSettlementsTest, ASettlementBeyondTheBalanceOrOtherwiseWrongIsRefusedWithNothingWritten) {
    const auto id = newAccount(accountBody("DESPESA", "Compra de mercadoria", 100, "2026-05-05"));
    ASSERT_EQ(settlePart(id, {{"principal", 60}}).status, 201);  // 40.00 left
    const struct {
        const char* name;
        bool full;
        json body;
        int status;
        const char* detail;
    } refused[] = {
        {"a cent above the balance", false, {{"principal", 40.01}}, 409,
         "O valor da baixa (R$ 40,01) é maior que o saldo da conta (R$ 40,00)."},
        {"the whole amount again", false, {{"principal", 100}}, 409,
         "O valor da baixa (R$ 100,00) é maior que o saldo da conta (R$ 40,00)."},
        {"zero", false, {{"principal", 0}}, 422, "O valor da baixa deve ser maior que zero."},
        {"no principal", false, {{"juros", 1}}, 422, "Informe o valor da baixa."},
        {"negative principal", false, {{"principal", -1}}, 422, "O valor da baixa não pode ser negativo."},
        {"negative interest", false, {{"principal", 10}, {"juros", -0.01}}, 422, "O valor dos juros não pode ser negativo."},
        {"negative discount", true, {{"desconto", -2}}, 422, "O desconto não pode ser negativo."},
        {"discount above principal and interest", false, {{"principal", 10}, {"juros", 1}, {"desconto", 11.01}}, 422,
         "O desconto (R$ 11,01) não pode ser maior que o principal mais os juros (R$ 11,00)."},
        {"full, discount above the balance", true, {{"desconto", 40.01}}, 422,
         "O desconto (R$ 40,01) não pode ser maior que o principal mais os juros (R$ 40,00)."},
        {"note of 501 characters", false, {{"principal", 1}, {"observacao", std::string(501, 'o')}}, 422,
         "A observação da baixa deve ter no máximo 500 caracteres."},
    };
    for (const auto& c : refused) {
        const auto answer = c.full ? settleAll(id, c.body) : settlePart(id, c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    EXPECT_EQ(stored(id), "6000|PARCIAL|");
    EXPECT_EQ(settlementCount(), 1);
    EXPECT_EQ(logLines("Baixa parcial"), 1);
    EXPECT_EQ(logLines("Conta quitada"), 0);
}

TEST_F(FinanceSettlementsTest, ASettledOrCancelledAccountTakesNoMoreSettlements) {
    const auto paid = newAccount(accountBody("DESPESA", "Conta de água", 90, "2026-05-05"));
    const auto first = settleAll(paid);
    ASSERT_EQ(first.status, 201) << first.text;
    EXPECT_DOUBLE_EQ(first.body["valor_pago"].get<double>(), 90);
    const auto cancelled = newAccount(accountBody("DESPESA", "Conta de gás", 50, "2026-05-05"));
    ASSERT_EQ(call("POST", "/financeiro-v28/contas/" + std::to_string(cancelled) + "/cancelar", token("financeiro")).status, 200);
    const struct {
        const char* name;
        std::int64_t id;
        bool full;
        const char* detail;
    } refused[] = {
        {"settled in full again", paid, true, "Esta conta já está quitada."},
        {"settled in part again", paid, false, "Esta conta já está quitada."},
        {"cancelled, in full", cancelled, true, "Esta conta está cancelada e não aceita baixas."},
        {"cancelled, in part", cancelled, false, "Esta conta está cancelada e não aceita baixas."},
    };
    for (const auto& c : refused) {
        const auto answer = c.full ? settleAll(c.id) : settlePart(c.id, {{"principal", 1}});
        EXPECT_EQ(answer.status, 409) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    EXPECT_EQ(settlementCount(), 1);
    EXPECT_EQ(integer("SELECT valor_baixado FROM contas_financeiras WHERE id = " + std::to_string(paid)), 9000);
}

TEST_F(FinanceSettlementsTest, SettlementsArrivingTogetherNeverSettleMoreThanTheBalance) {
    // Eight parts of 30.00 against 100.00: three fit, the others find too little left.
    const auto parts = newAccount(accountBody("RECEITA", "Venda a prazo", 100, "2026-05-05"));
    const auto answers = together(8, [&] { return settlePart(parts, {{"principal", 30}}); });
    int accepted = 0;
    for (const auto& a : answers) {
        if (a.status == 201) ++accepted;
        else {
            EXPECT_EQ(a.status, 409) << a.text;
            EXPECT_EQ(a.body["detail"], "O valor da baixa (R$ 30,00) é maior que o saldo da conta (R$ 10,00).");
        }
    }
    EXPECT_EQ(accepted, 3);
    EXPECT_EQ(stored(parts), "9000|PARCIAL|");
    EXPECT_EQ(integer("SELECT SUM(principal) FROM baixas_financeiras WHERE conta_id = " + std::to_string(parts)), 9000);

    // Four full settlements of one account: one settles it.
    const auto whole = newAccount(accountBody("RECEITA", "Venda à vista", 75, "2026-05-05"));
    const auto full = together(4, [&] { return settleAll(whole); });
    int settled = 0;
    for (const auto& a : full) {
        if (a.status == 201) ++settled;
        else {
            EXPECT_EQ(a.body["detail"], "Esta conta já está quitada.") << a.text;
        }
    }
    EXPECT_EQ(settled, 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM baixas_financeiras WHERE conta_id = " + std::to_string(whole)), 1);
}

TEST_F(FinanceSettlementsTest, TheDetailAnswersDaysLateAndTheInterestDueOnTheOpenPrincipal) {
    // 1,000.00 due ten days ago, 0.033 % a day and a 2 % fine: 20.00 fine
    // and 3.30 interest. After 400.00 is paid, on the 600.00 left: 12.00
    // and 1.98.
    const auto late = newAccount(accountBody("RECEITA", "Venda atrasada", 1000, utcDate(-10),
                                             {{"taxa_juros_dia", 0.033}, {"multa_percentual", 2}}));
    const auto onTime = newAccount(accountBody("RECEITA", "Vence hoje", 1000, utcDate(0),
                                               {{"taxa_juros_dia", 0.033}, {"multa_percentual", 2}}));
    const auto before = detail(late);
    ASSERT_EQ(before.status, 200) << before.text;
    EXPECT_EQ(before.body["dias_atraso"], 10);
    EXPECT_DOUBLE_EQ(before.body["juros_calculado"].get<double>(), 23.30);
    EXPECT_DOUBLE_EQ(before.body["saldo"].get<double>(), 1000);
    EXPECT_TRUE(before.body["baixas"].empty());
    ASSERT_EQ(settlePart(late, {{"principal", 400}}).status, 201);
    const auto after = detail(late);
    EXPECT_EQ(after.body["dias_atraso"], 10);
    EXPECT_DOUBLE_EQ(after.body["juros_calculado"].get<double>(), 13.98);
    EXPECT_DOUBLE_EQ(after.body["saldo"].get<double>(), 600);

    const auto today = detail(onTime);
    EXPECT_EQ(today.body["dias_atraso"], 0);
    EXPECT_DOUBLE_EQ(today.body["juros_calculado"].get<double>(), 0);
    EXPECT_EQ(detail(9999).status, 404);
    EXPECT_EQ(detail(9999).body["detail"], "Conta não encontrada.");
}

TEST(InterestDue, FineAndDailyInterestEachRoundHalfUpToTheCent) {
    const Day today = *parseDay("2026-03-15");
    const struct {
        const char* name;
        Cents saldo;
        std::int64_t taxa;   // thousandths of a percent a day
        std::int64_t multa;  // hundredths of a percent
        const char* vencimento;
        std::int64_t dias;
        Cents juros;
    } cases[] = {
        {"due today", 100000, 33, 200, "2026-03-15", 0, 0},
        {"due tomorrow", 100000, 33, 200, "2026-03-16", 0, 0},
        {"no due date", 100000, 33, 200, "", 0, 0},
        {"ten days late", 100000, 33, 200, "2026-03-05", 10, 2330},
        {"a time after the day", 100000, 33, 200, "2026-03-05T10:00:00", 10, 2330},
        {"across February", 100000, 100, 0, "2026-02-13", 30, 3000},
        {"half a cent of fine rounds up", 50, 0, 100, "2026-03-14", 1, 1},
        {"less than half a cent rounds down", 49, 0, 100, "2026-03-14", 1, 0},
        {"interest of 28.517 cents", 12345, 33, 0, "2026-03-08", 7, 29},
        {"nothing open", 0, 33, 200, "2026-03-05", 0, 0},
        {"a billion at 100 % a day for a century", 100'000'000'000, 100'000, 0, "1926-03-15", 36525,
         3'652'500'000'000'000},
    };
    for (const auto& c : cases) {
        const auto due = interestDue(c.saldo, c.taxa, c.multa, c.vencimento, today);
        EXPECT_EQ(due.diasAtraso, c.dias) << c.name;
        EXPECT_EQ(due.juros, c.juros) << c.name;
    }
}

}  // namespace
}  // namespace mervana::service::testing
