// Settlements: partial then full with exact balances, what is refused with
// nothing written, a settled account settled again, settlements racing on
// one account, the detail with its settlements and the interest due; their
// reversal: kept and marked, the account open again, every figure of what
// was paid without it, the cash flow's money going back on its own day,
// refusals, and reversals racing.

#include "service/src/finance/accounts.hpp"
#include "service/src/finance/settlements.hpp"
#include "service/tests/support/finance_fixture.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Takes accounts through settlement and reversal by way of the routes, and checks each step
// against the answer, the stored row, the detail, the summary and the cash flow. The rule
// underneath is that principal alone moves the balance: a settlement adds its principal to
// valor_baixado, interest and discount change only the money paid, and a reversal marks the
// settlement and takes its principal off again. Concurrency is tested twice over, with requests
// sent together() and with a hook that lets a second connection try to write in the middle of a
// request. The last test calls interestDue() directly, with a fixed day.
class FinanceSettlementsTest : public FinanceTest {
protected:
    // valor_baixado|status|data_pagamento, as stored.
    std::string stored(std::int64_t id) {
        // Amounts are in cents, and the last part stays empty until the account is fully settled:
        // "6000|PARCIAL|" has 60.00 settled and no payment date. In SQL, joining a NULL with ||
        // gives NULL, so the expected texts also require the missing date to be stored as ''.
        return text("SELECT valor_baixado || '|' || status || '|' || data_pagamento FROM contas_financeiras WHERE id = " +
                    std::to_string(id));
    }
    // Counts reversed settlements too, because a reversal keeps the row; the view baixas_vigentes
    // is where the standing ones are summed.
    std::int64_t settlementCount() { return integer("SELECT COUNT(*) FROM baixas_financeiras"); }
    // Both ids go into the path, since a settlement is reversed only through the account it
    // belongs to. The body defaults to an empty object because the reason is optional.
    Answer reverse(std::int64_t account, std::int64_t settlement, nlohmann::json body = nlohmann::json::object(),
                   const std::string& user = "financeiro") const {
        return call("POST", "/financeiro-v28/contas/" + std::to_string(account) + "/baixas/" +
                                std::to_string(settlement) + "/estornar",
                    token(user), body);
    }
    // Today as the service's messages write a day, DD/MM/YYYY.
    static std::string todayShown() {
        // shopDate() gives YYYY-MM-DD: 2026-05-10 is cut into "10", "05" and "2026" and joined as
        // 10/05/2026.
        const std::string d = shopDate(0);
        return d.substr(8, 2) + "/" + d.substr(5, 2) + "/" + d.substr(0, 4);
    }
    // The unit's receivables summary: "aberto|pago", in reais as answered.
    std::string receivablesSummary() {
        // dump() writes the numbers as JSON does, without padding to two decimals, so 304.50 reads
        // "304.5" and a whole amount such as 150 reads "150". Expected texts have to be written
        // the same way.
        const auto answer = call("GET", "/financeiro-v28/resumo?unidade_id=1&tipo=RECEITA", token("financeiro"));
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions work only in functions that
        // return void.
        EXPECT_EQ(answer.status, 200) << answer.text;
        return answer.body["aberto"].dump() + "|" + answer.body["pago"].dump();
    }
};

// While a request holds what it read of an account, another writer (a
// settlement from another till, written straight into the database from a
// connection of its own) tries to land between that read and the request's
// write. Read under the write lock, the other writer finds it taken and
// waits; read before the lock, it would land and the request would write
// over it from what it read. Either way round, every time.
class SettlementLockTest : public FinanceSettlementsTest {
protected:
    // The hook captures this, so it has to be taken out before the object goes. Left in place when
    // a test ends early, it would let a later request call into a destroyed fixture.
    ~SettlementLockTest() override { onSettlementRead({}); }
    // At the first read of a request, runs `competing` from another
    // connection that never waits; answers whether it got in.
    void competeOnce(std::string competing) {
        // Both flags are reset for each case, or the result of the previous case would be taken
        // for this one's.
        got_in_ = false;
        tried_ = false;
        // competing is captured by value: this method returns before the request runs, so a
        // reference to the parameter would dangle by the time the hook is called.
        onSettlementRead([this, competing] {
            if (tried_) return;
            // Set before the attempt, so that an attempt that fails still counts as made, and
            // further reads in the same request do not start another.
            tried_ = true;
            // It has to be a connection of its own, since SQLite's write lock holds between
            // connections. No busy timeout is given, so a taken lock fails at once; waiting would
            // never end well, as the request that holds the lock cannot go on until this hook
            // returns.
            SQLite::Database other(dir_.file("mervana.db"), SQLite::OPEN_READWRITE);
            try {
                // IMMEDIATE asks for the write lock at the start, so a taken lock shows up here,
                // before any of the competing statements has run.
                other.exec("BEGIN IMMEDIATE");
                other.exec(competing);
                other.exec("COMMIT");
                // Reached only after the COMMIT succeeded. When the lock is taken, the exception
                // is the outcome the tests want: it is swallowed and the flag stays false.
                got_in_ = true;
            } catch (const SQLite::Exception&) {
            }
        });
    }
    // Shows that the hook really ran. Without it a hook that was never called would leave got_in_
    // false and the test would pass for no reason.
    bool tried_ = false;
    bool got_in_ = false;
};

// One account goes through three settlements, each starting from the balance the one before left,
// and the detail must then list all three as they were made.
TEST_F(FinanceSettlementsTest, PartialSettlementsLeaveTheRestOpenUntilTheFullOneClosesTheAccount) {
    const auto id = newAccount(accountBody("RECEITA", "Venda a prazo", 300, "2026-05-05", {{"cliente_id", kBruno}}));
    // Money paid is principal plus interest less discount: 50 + 2.50 - 1 = 51.50. The balance
    // falls by principal alone, 300 to 200 to 150, so neither the interest nor the discount of the
    // second step shows in it.
    const struct {
        const char* name;
        // Chooses the route. A full settlement sends no principal; the service takes the open
        // balance, here 150.00, to which the interest of 3.00 is added to make 153.00.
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
        // Asserted because the steps build on each other: after a failed one the figures of the
        // next would be wrong as well.
        ASSERT_EQ(answer.status, 201) << s.name << ": " << answer.text;
        EXPECT_DOUBLE_EQ(answer.body["valor_pago"].get<double>(), s.valorPago) << s.name;
        EXPECT_DOUBLE_EQ(answer.body["saldo"].get<double>(), s.saldo) << s.name;
        EXPECT_EQ(answer.body["status"], s.status) << s.name;
    }
    const std::string today = shopDate(0);
    // 30000 is the principal of the three, 10000 + 5000 + 15000 cents; the 5.50 of interest is not
    // in it. The payment date is there because the last step closed the account.
    EXPECT_EQ(stored(id), "30000|PAGO|" + today);

    const auto shown = detail(id);
    ASSERT_EQ(shown.status, 200) << shown.text;
    EXPECT_DOUBLE_EQ(shown.body["saldo"].get<double>(), 0);
    EXPECT_EQ(shown.body["conta"]["status"], "PAGO");
    EXPECT_EQ(shown.body["conta"]["data_pagamento"], today);
    EXPECT_DOUBLE_EQ(shown.body["conta"]["valor_pago"].get<double>(), 304.5);  // 100 + 51.50 + 153
    const json& baixas = shown.body["baixas"];
    // Asserted before the loop below reads the entries by index.
    ASSERT_EQ(baixas.size(), 3u);
    // One array for each field, one position for each settlement in the order they were made.
    const double principal[] = {100, 50, 150}, interest[] = {0, 2.5, 3}, discount[] = {0, 1, 0}, paid[] = {100, 51.5, 153};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(baixas[i]["principal_baixado"].get<double>(), principal[i]) << i;
        EXPECT_DOUBLE_EQ(baixas[i]["juros"].get<double>(), interest[i]) << i;
        EXPECT_DOUBLE_EQ(baixas[i]["desconto"].get<double>(), discount[i]) << i;
        EXPECT_DOUBLE_EQ(baixas[i]["valor_pago"].get<double>(), paid[i]) << i;
        // The amount of the account, the same in all three entries, and not the balance at the
        // moment of the settlement.
        EXPECT_DOUBLE_EQ(baixas[i]["valor_original"].get<double>(), 300) << i;
        EXPECT_EQ(baixas[i]["usuario_nome"], "Fernanda Costa") << i;
        // The account's payment date is the shop's day, but this time is in UTC, and near midnight
        // the two can be different days. Comparing it with shopDate(0) would fail at some hours.
        EXPECT_EQ(baixas[i]["pago_em"].get<std::string>().substr(0, 10), utcDate(0)) << i;  // stored in UTC
    }
    EXPECT_EQ(baixas[1]["observacao"], "Pix");
    // The settlement that closes the account is logged under a name of its own, so three
    // settlements give two entries here and one below.
    EXPECT_EQ(logLines("Baixa parcial"), 2);
    EXPECT_EQ(logLines("Conta quitada"), 1);
    // The message keeps principal and money paid apart: 150.00 off the balance, 153.00 received.
    EXPECT_EQ(text("SELECT descricao FROM registro_atividades WHERE operacao = 'Conta quitada'"),
              "Conta a receber #" + std::to_string(id) + ": baixa de R$ 150,00 de principal, pago R$ 153,00, saldo R$ 0,00");
}

// The account is partly settled first, so the limits are tested against the 40.00 left and not
// against the original 100.00.
TEST_F(FinanceSettlementsTest, ASettlementBeyondTheBalanceOrOtherwiseWrongIsRefusedWithNothingWritten) {
    const auto id = newAccount(accountBody("DESPESA", "Compra de mercadoria", 100, "2026-05-05"));
    ASSERT_EQ(settlePart(id, {{"principal", 60}}).status, 201);  // 40.00 left
    // A principal above the balance answers 409, since it depends on the account's state; values
    // wrong in themselves answer 422. The discount may reach principal plus interest and no more:
    // with 10 + 1 = 11.00 a discount of 11.01 is refused. In a full settlement the principal is
    // the balance, so 40.01 is already a cent too much.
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
    // Exactly as the accepted 60.00 left it: no principal added, status unchanged, no payment
    // date.
    EXPECT_EQ(stored(id), "6000|PARCIAL|");
    // The one made at the start of the test; the refused ones left no row.
    EXPECT_EQ(settlementCount(), 1);
    EXPECT_EQ(logLines("Baixa parcial"), 1);
    EXPECT_EQ(logLines("Conta quitada"), 0);
}

// Both routes are tried on both closed states, because a check made in one route alone would leave
// the other open.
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
        // The part of 1.00 would fit in the cancelled account's 50.00, so its state alone can
        // refuse it. On the settled account the balance is 0, and the message expected shows that
        // the state is looked at before the balance.
        const auto answer = c.full ? settleAll(c.id) : settlePart(c.id, {{"principal", 1}});
        EXPECT_EQ(answer.status, 409) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    EXPECT_EQ(settlementCount(), 1);
    // Still 9000 cents: a repeated settlement must not add to what was settled.
    EXPECT_EQ(integer("SELECT valor_baixado FROM contas_financeiras WHERE id = " + std::to_string(paid)), 9000);
}

TEST_F(FinanceSettlementsTest, SettlementsArrivingTogetherNeverSettleMoreThanTheBalance) {
    // Eight parts of 30.00 against 100.00: three fit, the others find too little left.
    const auto parts = newAccount(accountBody("RECEITA", "Venda a prazo", 100, "2026-05-05"));
    // The answers may come in any order, so the test counts them and does not assume which
    // requests win.
    const auto answers = together(8, [&] { return settlePart(parts, {{"principal", 30}}); });
    int accepted = 0;
    for (const auto& a : answers) {
        if (a.status == 201) ++accepted;
        else {
            EXPECT_EQ(a.status, 409) << a.text;
            // Each refusal must name 10.00 as the balance. A part is refused only once three have
            // been accepted, and by then 100 - 90 = 10.00 is left; any other figure would mean it
            // was checked against an outdated balance.
            EXPECT_EQ(a.body["detail"], "O valor da baixa (R$ 30,00) é maior que o saldo da conta (R$ 10,00).");
        }
    }
    EXPECT_EQ(accepted, 3);
    EXPECT_EQ(stored(parts), "9000|PARCIAL|");
    // The settlements themselves have to add up to valor_baixado. If two requests wrote over each
    // other, the account could show a plausible figure while the rows hold more.
    EXPECT_EQ(integer("SELECT SUM(principal) FROM baixas_financeiras WHERE conta_id = " + std::to_string(parts)), 9000);

    // Four full settlements of one account: one settles it.
    const auto whole = newAccount(accountBody("RECEITA", "Venda à vista", 75, "2026-05-05"));
    const auto full = together(4, [&] { return settleAll(whole); });
    int settled = 0;
    for (const auto& a : full) {
        if (a.status == 201) ++settled;
        else {
            // The losers find the account already closed, so they get the message about its state
            // and not one about the balance.
            EXPECT_EQ(a.body["detail"], "Esta conta já está quitada.") << a.text;
        }
    }
    EXPECT_EQ(settled, 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM baixas_financeiras WHERE conta_id = " + std::to_string(whole)), 1);
}

// The amount due is worked out from the principal still open when the detail is asked for. After a
// part is paid, the fine too is taken on what is left and not on the original amount.
TEST_F(FinanceSettlementsTest, TheDetailAnswersDaysLateAndTheInterestDueOnTheOpenPrincipal) {
    // 1,000.00 due ten days ago, 0.033 % a day and a 2 % fine: 20.00 fine
    // and 3.30 interest. After 400.00 is paid, on the 600.00 left: 12.00
    // and 1.98.
    const auto late = newAccount(accountBody("RECEITA", "Venda atrasada", 1000, shopDate(-10),
                                             {{"taxa_juros_dia", 0.033}, {"multa_percentual", 2}}));
    // Same amount and rates as the late one, so the zeros expected for it come from its date
    // alone: on the due day itself nothing is owed yet.
    const auto onTime = newAccount(accountBody("RECEITA", "Vence hoje", 1000, shopDate(0),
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

// The hook makes the race happen on every run and does not leave it to thread timing. Each case
// installs a competing write, sends its request, and checks that the write was tried, was kept
// out, and left no trace in the figures.
TEST_F(SettlementLockTest, ASettlementOrAReversalReadsWhatItChangesUnderTheWriteLock) {
    // Another till's settlement of 30.00, written straight into the database.
    const auto otherTill = [](std::int64_t account) {
        const std::string id = std::to_string(account);
        // Inserts the settlement and raises valor_baixado together, so the competing write is
        // consistent in itself. A mismatch found afterwards can then only come from the request
        // writing over it.
        return "INSERT INTO baixas_financeiras (conta_id, principal, valor_pago, pago_em) VALUES (" + id +
               ", 3000, 3000, '2026-05-05T10:00:00'); UPDATE contas_financeiras SET valor_baixado = valor_baixado + "
               "3000, status = 'PARCIAL' WHERE id = " + id;
    };
    // One account for each case, so that what one case writes does not change the balance another
    // starts from.
    const auto part = newAccount(accountBody("RECEITA", "Parte", 100, "2026-05-05"));
    const auto whole = newAccount(accountBody("RECEITA", "Tudo", 100, "2026-05-05"));
    // 60.00 received, to be reversed; 30.00 more would make 90.00.
    const auto reversed = newAccount(accountBody("RECEITA", "Estorno", 100, "2026-05-05"));
    const auto sixty = settlePart(reversed, {{"principal", 60}});
    ASSERT_EQ(sixty.status, 201) << sixty.text;
    // The stored text expected is the request's own result without the other 30.00: 8000 after a
    // part of 80.00, 10000 after the full one, 0 after the 60.00 is reversed.
    const struct {
        const char* name;
        std::int64_t account;
        std::function<Answer()> request;
        int status;
        std::string stored;
    } cases[] = {
        // Read before the lock, 80.00 would still fit in the 100.00 open and
        // land on top of the other 30.00.
        {"a partial settlement", part, [&] { return settlePart(part, {{"principal", 80}}); }, 201, "8000|PARCIAL|"},
        {"a full settlement", whole, [&] { return settleAll(whole); }, 201, "10000|PAGO|" + shopDate(0)},
        // Read before the lock, it would set the settled principal to 0 over
        // the other 30.00.
        {"a reversal", reversed, [&] { return reverse(reversed, sixty.body["id"].get<std::int64_t>()); }, 200,
         "0|ABERTO|"},
    };
    for (const auto& c : cases) {
        // Installed just before the request, as the first read after it is the one that triggers
        // the competing write.
        competeOnce(otherTill(c.account));
        const auto answer = c.request();
        // Taken out right after the request, so the hook does not outlast the case it was set for.
        onSettlementRead({});
        // Has to hold for the next check to mean anything: got_in_ is false as well when nothing
        // was tried.
        EXPECT_TRUE(tried_) << c.name;
        EXPECT_FALSE(got_in_) << c.name << ": another writer got in between the read and the write";
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        EXPECT_EQ(stored(c.account), c.stored) << c.name;
        // The settled principal is what the settlements standing add up to.
        EXPECT_EQ(integer("SELECT COALESCE(SUM(principal), 0) FROM baixas_vigentes WHERE conta_id = " +
                          std::to_string(c.account)),
                  integer("SELECT valor_baixado FROM contas_financeiras WHERE id = " + std::to_string(c.account)))
            << c.name;
    }
}

// Undoes three settlements one at a time and checks after each that balance, status, money paid
// and summary are what the remaining ones give, then settles the account anew.
TEST_F(FinanceSettlementsTest, AReversalKeepsTheSettlementMarkedAndOpensItsPrincipalAgain) {
    // 300.00: 100.00, then 50.00 with 2.50 interest and 1.00 off (51.50
    // paid), then the last 150.00 with 3.00 interest (153.00 paid).
    const auto id = newAccount(accountBody("RECEITA", "Venda a prazo", 300, "2026-05-05", {{"cliente_id", kBruno}}));
    const auto first = settlePart(id, {{"principal", 100}});
    const auto second = settlePart(id, {{"principal", 50}, {"juros", 2.5}, {"desconto", 1}});
    const auto last = settleAll(id, {{"juros", 3}});
    ASSERT_EQ(last.status, 201) << last.text;
    ASSERT_EQ(stored(id), "30000|PAGO|" + shopDate(0));
    EXPECT_EQ(receivablesSummary(), "0|304.5");

    // The order is last, first, middle, so a reversal does not have to start from the newest.
    // Money paid falls by what each brought in: 304.50 - 153 = 151.50, - 100 = 51.50, - 51.50 = 0.
    // The balance rises by principal, 150, 250, 300, so reversing the last one reopens 150.00 and
    // not the 153.00 received.
    const struct {
        const char* name;
        std::int64_t settlement;
        // An empty text stands for no reason given, and the field is then left out of the body.
        const char* motivo;
        double saldo;
        const char* status;
        // The payment date is empty from the first reversal on, since the account is no longer
        // settled, and the status returns to ABERTO once no settlement stands.
        std::string stored;
        double valorPago;    // the account's, of what stands
        std::string summary;  // aberto|pago
    } steps[] = {
        {"the last, closing one", last.body["id"].get<std::int64_t>(), "Cheque devolvido", 150, "PARCIAL",
         "15000|PARCIAL|", 151.5, "150|151.5"},
        {"the first", first.body["id"].get<std::int64_t>(), "", 250, "PARCIAL", "5000|PARCIAL|", 51.5,
         "250|51.5"},
        {"the one left", second.body["id"].get<std::int64_t>(), "", 300, "ABERTO", "0|ABERTO|", 0, "300|0"},
    };
    for (const auto& s : steps) {
        // Looks at the first character: for "" that is the terminating zero, so an empty object is
        // sent.
        const json body = *s.motivo ? json{{"motivo", s.motivo}} : json::object();
        const auto answer = reverse(id, s.settlement, body);
        ASSERT_EQ(answer.status, 200) << s.name << ": " << answer.text;
        EXPECT_EQ(answer.body["id"], s.settlement) << s.name;
        EXPECT_DOUBLE_EQ(answer.body["saldo"].get<double>(), s.saldo) << s.name;
        EXPECT_EQ(answer.body["status"], s.status) << s.name;
        EXPECT_EQ(stored(id), s.stored) << s.name;
        EXPECT_DOUBLE_EQ(detail(id).body["conta"]["valor_pago"].get<double>(), s.valorPago) << s.name;
        // The summary has to follow at each step, because it takes its paid amount from the
        // settlements that still stand.
        EXPECT_EQ(receivablesSummary(), s.summary) << s.name;
    }

    // Kept, in their order, each marked with when, by whom and why.
    const auto shown = detail(id);
    ASSERT_EQ(shown.status, 200) << shown.text;
    EXPECT_DOUBLE_EQ(shown.body["saldo"].get<double>(), 300);
    const json& baixas = shown.body["baixas"];
    ASSERT_EQ(baixas.size(), 3u);
    const double paid[] = {100, 51.5, 153};
    // The reason stands at the last position although that settlement was reversed first: the list
    // keeps the order in which the settlements were made.
    const char* reasons[] = {"", "", "Cheque devolvido"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(baixas[i]["valor_pago"].get<double>(), paid[i]) << i;
        EXPECT_EQ(baixas[i]["estornada_em"].get<std::string>().substr(0, 10), utcDate(0)) << i;
        EXPECT_EQ(baixas[i]["estornada_por_nome"], "Fernanda Costa") << i;
        EXPECT_EQ(baixas[i]["motivo_estorno"], reasons[i]) << i;
    }
    // Nothing was deleted: three reversals leave three rows.
    EXPECT_EQ(settlementCount(), 3);
    EXPECT_EQ(logLines("Baixa estornada"), 3);
    // The lowest id is the first reversal made, the one with a reason.
    EXPECT_EQ(text("SELECT descricao FROM registro_atividades WHERE operacao = 'Baixa estornada' ORDER BY id LIMIT 1"),
              "Conta a receber #" + std::to_string(id) + ": baixa #" + last.body["id"].dump() + " de " + todayShown() +
                  " estornada (R$ 150,00 de principal, pago R$ 153,00), saldo R$ 150,00. Motivo: Cheque devolvido");

    // Open again, it is settled again like any other.
    const auto again = settleAll(id);
    ASSERT_EQ(again.status, 201) << again.text;
    // With the three reversed, the whole 300.00 is open again and is paid at once, without the
    // earlier interest or discount.
    EXPECT_DOUBLE_EQ(again.body["valor_pago"].get<double>(), 300);
    EXPECT_EQ(stored(id), "30000|PAGO|" + shopDate(0));
    // If reversed settlements were still counted, this would be 304.50 + 300 = 604.50.
    EXPECT_DOUBLE_EQ(detail(id).body["conta"]["valor_pago"].get<double>(), 300);
}

// Prepares one standing settlement of 60.00, one already reversed of 10.00, and one on another
// account, which together give a target for each refusal.
TEST_F(FinanceSettlementsTest, AReversalThatCannotBeDoneChangesNothing) {
    const auto id = newAccount(accountBody("DESPESA", "Aluguel", 100, "2026-05-05"));
    const auto other = newAccount(accountBody("DESPESA", "Energia", 40, "2026-05-05"));
    const auto settled = settlePart(id, {{"principal", 60}});
    const auto done = settleAll(other);
    const auto undone = settlePart(id, {{"principal", 10}});
    ASSERT_EQ(undone.status, 201) << undone.text;
    ASSERT_EQ(reverse(id, undone.body["id"].get<std::int64_t>()).status, 200);
    const std::int64_t kept = settled.body["id"].get<std::int64_t>();
    // A token of a user limited to unit 2, while both accounts belong to unit 1.
    const std::string shopOnly = financeUserOfUnit(2);
    // For the user of another unit a real settlement and an unknown one answer alike, "Conta não
    // encontrada.", so the account is checked before the settlement and the answer does not tell
    // which settlements exist.
    const struct {
        const char* name;
        std::int64_t account;
        std::int64_t settlement;
        json body;
        std::string token;
        int status;
        std::string detail;
    } refused[] = {
        {"reversed already", id, undone.body["id"].get<std::int64_t>(), json::object(), token("financeiro"), 409,
         "Esta baixa já foi estornada em " + todayShown() + "."},
        {"another account's settlement", id, done.body["id"].get<std::int64_t>(), json::object(), token("financeiro"),
         404, "Baixa não encontrada nesta conta."},
        {"no such settlement", id, 999999, json::object(), token("financeiro"), 404, "Baixa não encontrada nesta conta."},
        {"no such account", 999999, kept, json::object(), token("financeiro"), 404, "Conta não encontrada."},
        {"an account of a unit not the user's", id, kept, json::object(), shopOnly, 404, "Conta não encontrada."},
        {"an unknown settlement of such an account", id, 999999, json::object(), shopOnly, 404,
         "Conta não encontrada."},
        {"without the right to settle", id, kept, json::object(), token("vendedor"), 403,
         "Você não tem permissão para esta ação."},
        {"a reason of 501 characters", id, kept, {{"motivo", std::string(501, 'm')}}, token("financeiro"), 422,
         "O motivo do estorno deve ter no máximo 500 caracteres."},
    };
    for (const auto& c : refused) {
        // Calls the route directly because reverse() takes a user name, while this table holds
        // ready tokens, one of them from financeUserOfUnit().
        const auto answer = call("POST", "/financeiro-v28/contas/" + std::to_string(c.account) + "/baixas/" +
                                             std::to_string(c.settlement) + "/estornar",
                                 c.token, c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    // The 60.00 still stands; the 10.00 was already taken off by the reversal in the setup, and
    // the repeated attempt must not take it off again.
    EXPECT_EQ(stored(id), "6000|PARCIAL|");
    EXPECT_EQ(stored(other), "4000|PAGO|" + shopDate(0));
    // The mark belongs to the reversal made in the setup; none of the refused requests added
    // another.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM baixas_financeiras WHERE estornada_em <> ''"), 1);
    EXPECT_EQ(logLines("Baixa estornada"), 1);
}

TEST_F(FinanceSettlementsTest, ReversalsOfOneSettlementArrivingTogetherGiveItBackOnce) {
    const auto id = newAccount(accountBody("RECEITA", "Venda a prazo", 100, "2026-05-05"));
    // A second settlement stays on the account so that giving the 50.00 back twice would show: 80
    // - 50 = 30.00 is right, while a further 50.00 off would eat into these 30.00.
    ASSERT_EQ(settlePart(id, {{"principal", 30}}).status, 201);
    const auto twice = settlePart(id, {{"principal", 50}});
    ASSERT_EQ(twice.status, 201);
    const auto settlement = twice.body["id"].get<std::int64_t>();
    // One request wins and marks the settlement; the other five must see that mark, which works
    // only if reading and marking happen under the same lock.
    const auto answers = together(6, [&] { return reverse(id, settlement); });
    int accepted = 0;
    for (const auto& a : answers) {
        if (a.status == 200) ++accepted;
        else {
            EXPECT_EQ(a.status, 409) << a.text;
            EXPECT_EQ(a.body["detail"], "Esta baixa já foi estornada em " + todayShown() + ".");
        }
    }
    EXPECT_EQ(accepted, 1);
    // 8000 - 5000 = 3000 cents, with the account still partly settled by the part that was not
    // reversed.
    EXPECT_EQ(stored(id), "3000|PARCIAL|");
    EXPECT_EQ(logLines("Baixa estornada"), 1);
}

// The payment is moved three days back so that it and its reversal fall on different days, and
// each can be asked for by itself.
TEST_F(FinanceSettlementsTest, TheCashFlowKeepsASettlementOnItsDayAndItsReversalGoesBackOnTheDayItWasMade) {
    const auto id = newAccount(accountBody("RECEITA", "Venda a prazo", 100, "2026-05-05", {{"cliente_id", kBruno}}));
    const auto paid = settlePart(id, {{"principal", 40}, {"juros", 2}});  // 42.00 in
    ASSERT_EQ(paid.status, 201) << paid.text;
    const std::string settlement = paid.body["id"].dump();
    // Paid three days ago, reversed today.
    exec("UPDATE baixas_financeiras SET pago_em = '" + shopDate(-3) + "T09:00:00' WHERE id = " + settlement);
    ASSERT_EQ(reverse(id, paid.body["id"].get<std::int64_t>()).status, 200);

    // Takes a range in days from today and joins the entries of this account into one text of
    // date, kind, description and amount, so a comparison also fixes their order and shows any
    // entry too many.
    const auto flow = [&](int from, int to) {
        const auto answer = call("GET", "/fluxo-v28?unidade_id=1&modo=REALIZADO&data_ini=" + shopDate(from) +
                                            "&data_fim=" + shopDate(to),
                                 token("financeiro"));
        EXPECT_EQ(answer.status, 200) << answer.text;
        std::string out;
        for (const auto& e : answer.body)
            if (e["descricao"].get<std::string>().find("Venda a prazo") != std::string::npos)
                out += e["data_fluxo"].get<std::string>() + " " + e["tipo"].get<std::string>() + " " +
                       e["descricao"].get<std::string>() + " " + e["valor"].dump() + "; ";
        return out;
    };
    // The reversal stays a RECEITA with a negative amount and does not become an expense. It
    // carries the full money paid, 40 of principal plus 2 of interest, so the two entries cancel
    // out.
    EXPECT_EQ(flow(-5, 0), shopDate(-3) + " RECEITA Venda a prazo - Bruno Lima 42; " + shopDate(0) +
                               " RECEITA Estorno: Venda a prazo - Bruno Lima -42; ");
    EXPECT_EQ(flow(-5, -1), shopDate(-3) + " RECEITA Venda a prazo - Bruno Lima 42; ") << "a day past never changes";
    EXPECT_EQ(flow(0, 0), shopDate(0) + " RECEITA Estorno: Venda a prazo - Bruno Lima -42; ");

    // The client's statement counts none of it as paid.
    const auto statement = call("GET", "/clientes-v28/" + std::to_string(kBruno) + "/extrato", token("financeiro"));
    ASSERT_EQ(statement.status, 200) << statement.text;
    // Paid is 0 and the whole 100.00 is open again, although the settlement's row still exists.
    EXPECT_DOUBLE_EQ(statement.body["resumo"]["pago"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(statement.body["resumo"]["aberto"].get<double>(), 100);
    EXPECT_DOUBLE_EQ(statement.body["linhas"][0]["valor_pago"].get<double>(), 0);
}

// interestDue() is given today's date, so these results do not change from day to day and need no
// fixture.
TEST(InterestDue, FineAndDailyInterestEachRoundHalfUpToTheCent) {
    const Day today = *parseDay("2026-03-15");
    // Interest in cents is balance x rate x days / 100000, and the fine balance x rate / 10000:
    // 100000 x 33 x 10 gives 330, 100000 x 200 gives 2000, together 2330. A fine of 1 % on 50
    // cents is 0.5 and becomes 1, on 49 cents 0.49 and becomes 0. In the last case the product
    // before dividing is about 3.65 x 10^20, more than 64 bits hold, though the result fits.
    const struct {
        const char* name;
        Cents saldo;
        std::int64_t taxa;   // thousandths of a percent a day
        std::int64_t multa;  // hundredths of a percent
        const char* vencimento;
        // Never negative: a date still to come gives 0. It is also 0 when nothing is open, even
        // though that date is ten days past.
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
