// The cash flow: realised (settlements by the day they were paid) against
// projected (open balances by due date), the overdue ones, the default
// period, long periods answered per day and kind, refused filters and the
// units a user may see. Totals are worked out by hand from the fixture.

#include "service/tests/support/finance_fixture.hpp"

#include <cmath>
#include <vector>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo contacts: clients 1 (Ana Souza) and 2 (Bruno Lima), supplier 9
// (Distribuidora Alimentos SP).
constexpr int kAna = 1, kBruno = 2, kDistribuidora = 9;

// One cash flow entry reduced to what the tests compare. Accounts and settlements are written to
// the tables, flow() asks the route for a period, lines() turns the answer into these, and the
// result is compared with a list written by hand, order included. Amounts are whole cents so that
// equality is exact, and they are positive for money out as well: only the type tells the
// direction.
struct Line {
    std::string day;
    std::string type;
    std::string description;
    std::int64_t cents;
    bool operator==(const Line&) const = default;
};

// Lets a failed comparison print readable entries instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Line& l) {
    return out << l.day << " " << l.type << " " << l.description << " " << l.cents;
}

// Holds the helpers only. Tests that need their own accounts use it directly; MarchAtLojaCentro
// adds a prepared month on top.
class CashFlowTest : public FinanceTest {
protected:
    // Written straight into the tables, so due dates and the moments of
    // payment are exactly the fixture's.
    std::int64_t account(int unit, const char* type, const char* description, std::int64_t cents,
                         std::int64_t settled, const std::string& due, const char* status,
                         std::optional<int> client = {}, std::optional<int> supplier = {}) {
        // Amounts go in as cents. No settlement row is written here, so the caller must keep
        // settled equal to the principal of the settlements it adds: the sale with 15000 settled
        // below gets one of 10000 and one of 5000. The texts are pasted into the statement as they
        // are and so must not contain a single quote. A missing client or supplier is stored as
        // NULL.
        exec("INSERT INTO contas_financeiras (unidade_id, tipo, status, descricao, valor, valor_baixado, vencimento, "
             "cliente_id, fornecedor_id, criado_em) VALUES (" +
             std::to_string(unit) + ", '" + type + "', '" + status + "', '" + description + "', " +
             std::to_string(cents) + ", " + std::to_string(settled) + ", '" + due + "', " +
             (client ? std::to_string(*client) : "NULL") + ", " + (supplier ? std::to_string(*supplier) : "NULL") +
             ", '2026-01-01T08:00:00')");
        // The row just inserted, relying on ids that grow and on nothing else adding accounts in
        // between.
        return integer("SELECT MAX(id) FROM contas_financeiras");
    }
    // Returns the answer whatever its status, so that refusals can be tested too; check for 200
    // before passing it to lines() or total().
    Answer flow(const std::string& query, const std::string& user = "financeiro") const {
        return call("GET", "/fluxo-v28?" + query, token(user));
    }
    static std::vector<Line> lines(const Answer& a) {
        std::vector<Line> out;
        // The route answers in reais. Times 100, a fraction may land just beside the whole number,
        // so it is rounded rather than cut: 50.10 becomes 5010. A missing member makes at() throw,
        // which fails the test.
        for (const auto& e : a.body)
            out.push_back({e.at("data_fluxo"), e.at("tipo"), e.at("descricao"),
                           std::llround(e.at("valor").get<double>() * 100)});
        return out;
    }
    // Gives 0 when the answer has no entry of the type, which is what a period without payments is
    // expected to show.
    static std::int64_t total(const Answer& a, const std::string& type) {
        std::int64_t sum = 0;
        for (const auto& l : lines(a))
            if (l.type == type) sum += l.cents;
        return sum;
    }
};

// March 2026 at Loja Centro, with a little before and after it, and a
// settlement of Loja Shopping's on a day of March.
class MarchAtLojaCentro : public CashFlowTest {
protected:
    void SetUp() override {
        // Times are stored in UTC; the shop's days are São Paulo's (UTC-3).
        // 300.00 due on the 5th: 100.00 paid at the last second of the 5th,
        // 50.00 with 1.25 of interest on the 20th; 150.00 still open.
        const auto sale = account(1, "RECEITA", "Venda a prazo", 30000, 15000, "2026-03-05", "PARCIAL", kAna);
        // 02:59:59 UTC on the 6th is 23:59:59 on the 5th at the shop; one second later the entry
        // would belong to the 6th. The numbers are principal, interest and discount, in cents.
        settlement(sale, 10000, 0, 0, "2026-03-06T02:59:59");
        // Interest is money received but does not lower the debt: 51.25 comes in, while the open
        // balance falls by 50.00 only.
        settlement(sale, 5000, 125, 0, "2026-03-20T10:00:00");
        // 200.00 paid on its due day with 10.00 off.
        const auto purchase =
            account(1, "DESPESA", "Compra de mercadoria", 20000, 20000, "2026-03-10", "PAGO", {}, kDistribuidora);
        // The discount works the other way round: the whole 200.00 of debt is cleared, but only
        // 190.00 leaves the shop.
        settlement(purchase, 20000, 0, 1000, "2026-03-10T12:00:00");
        // Without a client or supplier the entry shows the bare description, with no name after
        // it. Due on the last day of March, it also tests that the end of the period is included.
        account(1, "DESPESA", "Aluguel", 150000, 0, "2026-03-31", "ABERTO");
        // Due in February, 30.00 paid at its last second: 50.10 still open.
        const auto late = account(1, "RECEITA", "Venda a prazo", 8010, 3000, "2026-02-25", "PARCIAL", kBruno);
        // Still the 28th of February at the shop, so this 30.00 must stay out of March although
        // its UTC date lies in March.
        settlement(late, 3000, 0, 0, "2026-03-01T02:59:59");
        // Due one day after the period, the neighbour of the rent on the other side of the
        // boundary.
        account(1, "RECEITA", "Serviço", 4000, 0, "2026-04-01", "ABERTO");
        // Has an open balance and a due date within March, so only its status can keep it out of
        // the projected list.
        account(1, "RECEITA", "Venda cancelada", 9900, 0, "2026-03-15", "CANCELADO", kAna);
        const auto shopping = account(2, "RECEITA", "Venda na outra loja", 70000, 70000, "2026-03-12", "PAGO");
        // On a day of March but in unit 2, to show up at once if the unit filter were lost.
        settlement(shopping, 70000, 0, 0, "2026-03-12T15:00:00");
    }
};

TEST_F(MarchAtLojaCentro, EachModeListsItsEntriesByDateWithTotalsToTheCent) {
    const std::string march = "unidade_id=1&data_ini=2026-03-01&data_fim=2026-03-31";
    // Realised entries carry the day of payment and the money that moved, projected ones the due
    // date and the open balance. The same sale therefore appears as 10000 and 5125 when realised
    // and as 15000 when projected.
    const Line paidOn5th{"2026-03-05", "RECEITA", "Venda a prazo - Ana Souza", 10000};
    const Line paidOn10th{"2026-03-10", "DESPESA", "Compra de mercadoria - Distribuidora Alimentos SP", 19000};
    const Line paidOn20th{"2026-03-20", "RECEITA", "Venda a prazo - Ana Souza", 5125};
    // 80.10 less the 30.00 already paid.
    const Line dueFeb25{"2026-02-25", "RECEITA", "Venda a prazo - Bruno Lima", 5010};
    const Line dueMar5{"2026-03-05", "RECEITA", "Venda a prazo - Ana Souza", 15000};
    const Line dueMar31{"2026-03-31", "DESPESA", "Aluguel", 150000};
    // The totals are the sums of the listed entries: 10000 + 5125 = 15125 in for March realised,
    // 5010 + 15000 = 20010 in for March projected with the overdue. When one date is empty it is
    // filled from the month of the other: from 15 March alone the period runs to the 31st, up to 7
    // March alone it starts on the 1st.
    const struct {
        const char* name;
        std::string query;
        std::vector<Line> expected;
        std::int64_t in, out;  // cents
    } cases[] = {
        {"realised", march + "&modo=REALIZADO&incluir_vencidos=true", {paidOn5th, paidOn10th, paidOn20th}, 15125,
         19000},
        {"realised ignores the overdue flag", march + "&modo=REALIZADO&incluir_vencidos=false",
         {paidOn5th, paidOn10th, paidOn20th}, 15125, 19000},
        {"realised is the default mode", march, {paidOn5th, paidOn10th, paidOn20th}, 15125, 19000},
        {"realised from a day to the end of its month", "unidade_id=1&data_ini=2026-03-15&data_fim=",
         {paidOn20th}, 5125, 0},
        {"realised from the start of a day's month", "unidade_id=1&data_ini=&data_fim=2026-03-07", {paidOn5th}, 10000,
         0},
        {"realised, February's last second", "unidade_id=1&data_ini=2026-02-28&data_fim=2026-02-28",
         {{"2026-02-28", "RECEITA", "Venda a prazo - Bruno Lima", 3000}}, 3000, 0},
        {"projected with the overdue", march + "&modo=PROJETADO&incluir_vencidos=true", {dueFeb25, dueMar5, dueMar31},
         20010, 150000},
        {"projected with the overdue by default", march + "&modo=PROJETADO", {dueFeb25, dueMar5, dueMar31}, 20010,
         150000},
        {"projected without the overdue", march + "&modo=PROJETADO&incluir_vencidos=false", {dueMar5, dueMar31}, 15000,
         150000},
        {"projected, April", "unidade_id=1&data_ini=2026-04-01&data_fim=2026-04-30&modo=PROJETADO&incluir_vencidos=false",
         {{"2026-04-01", "RECEITA", "Serviço", 4000}}, 4000, 0},
        {"the other store's March", "unidade_id=2&data_ini=2026-03-01&data_fim=2026-03-31&modo=REALIZADO",
         {{"2026-03-12", "RECEITA", "Venda na outra loja", 70000}}, 70000, 0},
    };
    for (const auto& c : cases) {
        const auto answer = flow(c.query);
        // Stops at a refusal, because its body is not a list of entries that could be read.
        ASSERT_EQ(answer.status, 200) << c.name << ": " << answer.text;
        EXPECT_EQ(lines(answer), c.expected) << c.name;
        EXPECT_EQ(total(answer, "RECEITA"), c.in) << c.name;
        EXPECT_EQ(total(answer, "DESPESA"), c.out) << c.name;
    }
}

// The period runs from 10 to 40 days after today, so its dates move with the clock. The fixture's
// open accounts from February to April come in as overdue because they lie before today.
TEST_F(MarchAtLojaCentro, AFuturePeriodAddsOnlyWhatIsAlreadyOverdue) {
    // Due in five days: neither overdue nor in the period, so left out.
    account(1, "RECEITA", "Mensalidade", 1000, 0, shopDate(5), "ABERTO", kAna);
    // Twenty days ahead, inside the period.
    account(1, "DESPESA", "Energia", 2500, 0, shopDate(20), "ABERTO");
    const auto answer =
        flow("unidade_id=1&modo=PROJETADO&incluir_vencidos=true&data_ini=" + shopDate(10) + "&data_fim=" + shopDate(40));
    ASSERT_EQ(answer.status, 200) << answer.text;
    // By date, so the overdue come first. The February and March balances are the open ones, not
    // the original values; the cancelled sale and unit 2's account are absent.
    const std::vector<Line> expected = {
        {"2026-02-25", "RECEITA", "Venda a prazo - Bruno Lima", 5010},
        {"2026-03-05", "RECEITA", "Venda a prazo - Ana Souza", 15000},
        {"2026-03-31", "DESPESA", "Aluguel", 150000},
        {"2026-04-01", "RECEITA", "Serviço", 4000},
        {shopDate(20), "DESPESA", "Energia", 2500},
    };
    EXPECT_EQ(lines(answer), expected);
}

TEST_F(MarchAtLojaCentro, WithoutDatesThePeriodIsTheCurrentMonth) {
    // The demo's sales of the last week are money in too; out of sight here,
    // where only the accounts are looked at.
    exec("UPDATE vendas SET status = 'CANCELADA'");
    // The year and month, such as 2026-03.
    const std::string month = shopDate(0).substr(0, 7);
    // Worth 12.34 with 5.00 settled: the first 500 cents belong to the realised list, the
    // remaining 734 to the projected one.
    const auto due = account(1, "RECEITA", "Venda de hoje", 1234, 500, shopDate(0), "PARCIAL", kAna);
    // The first moment of today at UTC-3. A second earlier would be yesterday, and on the first of
    // a month even outside the period.
    settlement(due, 500, 0, 0, shopDate(0) + "T03:00:00");  // the shop's midnight

    // The dates are sent empty rather than left out; both must count as not given.
    const auto realised = flow("unidade_id=1&data_ini=&data_fim=&modo=REALIZADO&incluir_vencidos=true");
    ASSERT_EQ(realised.status, 200) << realised.text;
    // The extra parentheses keep the commas inside the braces from being taken as further
    // arguments of the macro.
    EXPECT_EQ(lines(realised), (std::vector<Line>{{shopDate(0), "RECEITA", "Venda de hoje - Ana Souza", 500}}));

    const auto projected = flow("unidade_id=1&data_ini=&data_fim=&modo=PROJETADO&incluir_vencidos=false");
    ASSERT_EQ(projected.status, 200) << projected.text;
    EXPECT_EQ(lines(projected), (std::vector<Line>{{shopDate(0), "RECEITA", "Venda de hoje - Ana Souza", 734}}));
    for (const auto& l : lines(projected)) EXPECT_EQ(l.day.substr(0, 7), month);
}

TEST_F(CashFlowTest, AManyEntryPeriodIsAnsweredOneEntryPerDayAndKind) {
    // 999 receipts of 1.00 (600 on May 1st, 399 on the 2nd) and one payment
    // of 12.34: a thousand entries still come one by one.
    const auto receivable = account(2, "RECEITA", "Venda", 100000, 100000, "2026-05-01", "PAGO", kAna);
    // Counts i from 1 to 999 and writes one settlement of 100 cents for each, the first 600 on one
    // day and the other 399 on the next. Noon UTC is 09:00 at the shop, so the stored date and the
    // shop's date agree. The account is already marked as settled for 100000, which the rows match
    // only after the thousandth receipt below.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
         "INSERT INTO baixas_financeiras (conta_id, principal, valor_pago, pago_em) SELECT " +
         std::to_string(receivable) +
         ", 100, 100, CASE WHEN i <= 600 THEN '2026-05-01T12:00:00' ELSE '2026-05-02T12:00:00' END FROM n");
    const auto payable = account(2, "DESPESA", "Frete", 1234, 1234, "2026-05-01", "PAGO", {}, kDistribuidora);
    settlement(payable, 1234, 0, 0, "2026-05-01T09:00:00");
    const std::string may = "unidade_id=2&data_ini=2026-05-01&data_fim=2026-05-31&modo=REALIZADO";

    const auto thousand = flow(may);
    ASSERT_EQ(thousand.status, 200) << thousand.text;
    // 999 receipts and one payment: the largest answer that is still listed entry by entry.
    EXPECT_EQ(thousand.body.size(), 1000u);
    EXPECT_EQ(total(thousand, "RECEITA"), 99900);
    EXPECT_EQ(total(thousand, "DESPESA"), 1234);

    // The 1001st entry, which tips the same period over to grouped answers. It falls on the 2nd,
    // raising that day from 399 receipts to 400.
    settlement(receivable, 100, 0, 0, "2026-05-02T13:00:00");
    const auto grouped = flow(may);
    ASSERT_EQ(grouped.status, 200) << grouped.text;
    // Each group gives its count in the description and its sum as the amount: 600 x 1.00 = 60000
    // cents. Once the period is grouped, even the single payment of the day becomes a group of
    // one. On the same day receipts come before payments.
    const std::vector<Line> expected = {
        {"2026-05-01", "RECEITA", "Recebimentos de 01/05 (600)", 60000},
        {"2026-05-01", "DESPESA", "Pagamentos de 01/05 (1)", 1234},
        {"2026-05-02", "RECEITA", "Recebimentos de 02/05 (400)", 40000},
    };
    EXPECT_EQ(lines(grouped), expected);
}

TEST_F(CashFlowTest, BadFiltersAndOtherUnitsAreRefused) {
    // The finance user reaches Loja Centro only, from here on.
    exec("UPDATE usuarios SET acesso_todas_unidades = 0 WHERE usuario = 'financeiro'");
    // A null detail leaves the text unchecked. The longest period ends the day before the fifth
    // anniversary of its start: from 2021-01-01 up to 2025-12-31. A start on 29 February has no
    // such day in 2029, so the 28th is still accepted and 1 March is refused. The last case asks
    // for a unit that the row before it can read, with a user who lacks the finance permission.
    const struct {
        const char* name;
        std::string query;
        const char* user;
        int status;
        const char* detail;
    } cases[] = {
        {"a day without its zeros", "unidade_id=1&data_ini=2026-3-1", "financeiro", 400,
         "O parâmetro data_ini deve ser uma data no formato AAAA-MM-DD."},
        {"a day that does not exist", "unidade_id=1&data_fim=2026-02-29", "financeiro", 400,
         "O parâmetro data_fim deve ser uma data no formato AAAA-MM-DD."},
        {"a Brazilian date", "unidade_id=1&data_ini=01/03/2026", "financeiro", 400,
         "O parâmetro data_ini deve ser uma data no formato AAAA-MM-DD."},
        {"the start after the end", "unidade_id=1&data_ini=2026-03-02&data_fim=2026-03-01", "financeiro", 400,
         "A data inicial do fluxo de caixa não pode ser posterior à data final."},
        {"five years", "unidade_id=1&data_ini=2021-01-01&data_fim=2025-12-31", "financeiro", 200, nullptr},
        {"five years and a day", "unidade_id=1&data_ini=2021-01-01&data_fim=2026-01-01", "financeiro", 400,
         "O período do fluxo de caixa pode ter no máximo 5 anos."},
        {"five years from a 29th of February", "unidade_id=1&data_ini=2024-02-29&data_fim=2029-02-28", "financeiro",
         200, nullptr},
        {"and a day more", "unidade_id=1&data_ini=2024-02-29&data_fim=2029-03-01", "financeiro", 400,
         "O período do fluxo de caixa pode ter no máximo 5 anos."},
        {"an unknown mode", "unidade_id=1&modo=PREVISTO", "financeiro", 400,
         "O parâmetro modo deve ser REALIZADO ou PROJETADO."},
        {"the flag as a word", "unidade_id=1&modo=PROJETADO&incluir_vencidos=sim", "financeiro", 400,
         "O parâmetro incluir_vencidos deve ser true ou false."},
        {"no unit", "data_ini=2026-03-01", "financeiro", 400, "Informe a unidade (unidade_id)."},
        {"a unit out of reach", "unidade_id=2", "financeiro", 403, "Sem acesso aos dados desta unidade."},
        {"the unit in reach", "unidade_id=1", "financeiro", 200, nullptr},
        {"without the finance permission", "unidade_id=1", "caixa", 403, nullptr},
    };
    for (const auto& c : cases) {
        const auto answer = flow(c.query, c.user);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        if (c.detail) {
            EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
        }
    }
}

}  // namespace
}  // namespace mervana::service::testing
