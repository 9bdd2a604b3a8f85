// A contact's statement: its accounts newest due date first, the period
// filter on the due date, the summary of open, overdue and paid amounts,
// the other list's ids, and the units the user may see.

#include "service/tests/support/finance_fixture.hpp"

#include <vector>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo contacts: clients 1 (Ana Souza) and 2 (Bruno Lima), supplier 9
// (Distribuidora Alimentos SP).
constexpr int kAna = 1, kBruno = 2, kDistribuidora = 9;

// Tests write rows with account(), keep the ids it returns and look for the same ids in the answer
// to statement(), so lines are matched by identity and order rather than by their text.
class ContactStatementTest : public FinanceTest {
protected:
    // Filled by position, so the order of the fields matters. Amounts are in cents, while the
    // answers carry them divided by 100. A receivable names a client and a payable a supplier; the
    // side left empty is stored as NULL.
    struct Account {
        int unit;
        const char* type;
        std::optional<int> client, supplier;
        std::int64_t cents, settledCents;
        std::string dueDate;
        const char* status;
    };

    // Accounts are written straight into the table so their dates and
    // states are exactly the fixture's, whatever today is.
    std::int64_t account(const Account& a) {
        // The texts go into the SQL as they are, so a value must not contain a single quote. Each
        // row gets the same criado_em, which the line test expects back unchanged.
        exec("INSERT INTO contas_financeiras (unidade_id, tipo, status, descricao, valor, valor_baixado, vencimento, "
             "cliente_id, fornecedor_id, criado_em) VALUES (" +
             std::to_string(a.unit) + ", '" + a.type + "', '" + a.status + "', 'Conta', " + std::to_string(a.cents) +
             ", " + std::to_string(a.settledCents) + ", '" + a.dueDate + "', " +
             (a.client ? std::to_string(*a.client) : "NULL") + ", " +
             (a.supplier ? std::to_string(*a.supplier) : "NULL") + ", '2025-01-02T09:30:00')");
        // Takes the highest id as that of the row just written, so no other insert may come
        // between the two statements.
        return integer("SELECT MAX(id) FROM contas_financeiras");
    }
    Answer statement(const std::string& path, const std::string& user = "admin") const {
        return call("GET", path, token(user));
    }
    // Keeps the order of the answer, so one comparison with the expected ids checks the filter and
    // the sorting together. A missing key makes at() throw, which fails the test.
    static std::vector<std::int64_t> ids(const Answer& a) {
        std::vector<std::int64_t> out;
        for (const auto& line : a.body.at("linhas")) out.push_back(line.at("id").get<std::int64_t>());
        return out;
    }
};

// Ana's accounts, and two that are not hers.
struct Fixture {
    // Row ids, not amounts. They are 0 until SetUp has stored the accounts.
    std::int64_t open, partial, paid, cancelled, future, otherUnit, payable, otherClient;
};

class AnasAccounts : public ContactStatementTest {
protected:
    void SetUp() override {
        f.open = account({1, "RECEITA", kAna, {}, 10000, 0, "2025-03-10", "ABERTO"});
        // Of the 250.00, 100.00 is settled, which leaves 150.00 open. The settlement below adds
        // 2.50 on top, so 102.50 counts as paid though the balance falls by 100.00 only.
        f.partial = account({1, "RECEITA", kAna, {}, 25000, 10000, "2025-04-10", "PARCIAL"});
        settlement(f.partial, 10000, 250, 0, "2025-04-12T14:00:00");  // paid 102.50
        // Settled in full at 80.00, but the settlement takes 5.00 off, so the summary's paid
        // amount rises by 75.00.
        f.paid = account({1, "RECEITA", kAna, {}, 8000, 8000, "2025-05-10", "PAGO"});
        settlement(f.paid, 8000, 0, 500, "2025-05-10T10:00:00");  // paid 75.00
        f.cancelled = account({1, "RECEITA", kAna, {}, 4000, 0, "2025-06-10", "CANCELADO"});
        // The due date is worked out from the current day because this account must still be not
        // yet due whenever the test runs; a fixed date would one day turn it overdue.
        f.future = account({1, "RECEITA", kAna, {}, 6000, 0, shopDate(30), "ABERTO"});
        // Due between the partial and the paid account, so a user who sees both units must get it
        // sorted in among those of unit 1.
        f.otherUnit = account({2, "RECEITA", kAna, {}, 50000, 0, "2025-04-20", "ABERTO"});
        // This payable and Bruno's receivable fall due inside the closed period asked for below,
        // so dates alone would not keep them out of Ana's statement.
        f.payable = account({1, "DESPESA", {}, kDistribuidora, 7000, 0, "2025-04-15", "ABERTO"});
        f.otherClient = account({1, "RECEITA", kBruno, {}, 99900, 0, "2025-04-15", "ABERTO"});
    }
    Fixture f{};
};

TEST_F(AnasAccounts, TheStatementListsTheClientsReceivablesNewestDueDateFirstWithTheirSummary) {
    const struct {
        const char* name;
        std::string path;
        std::string user;
        // Expected ids in the order of the answer, latest due date first.
        std::vector<std::int64_t> lines;
        double open, overdue, notDue, paid;
    } cases[] = {
        // 100 + 150 + 500 open, 60 not yet due; 102.50 + 75.00 paid. The
        // cancelled one is listed but counts nowhere.
        {"every unit, no dates", "/clientes-v28/1/extrato", "admin",
         {f.future, f.cancelled, f.paid, f.otherUnit, f.partial, f.open}, 810, 750, 60, 177.5},
        {"empty dates as the screen sends them", "/clientes-v28/1/extrato?data_ini=&data_fim=", "financeiro",
         {f.future, f.cancelled, f.paid, f.otherUnit, f.partial, f.open}, 810, 750, 60, 177.5},
        // The cashier sees Loja Centro only.
        {"one unit", "/clientes-v28/1/extrato", "caixa", {f.future, f.cancelled, f.paid, f.partial, f.open}, 310, 250,
         60, 177.5},
        {"a closed period, both ends included", "/clientes-v28/1/extrato?data_ini=2025-04-10&data_fim=2025-05-10",
         "admin", {f.paid, f.otherUnit, f.partial}, 650, 650, 0, 177.5},
        {"from a day on", "/clientes-v28/1/extrato?data_ini=2025-05-11", "admin", {f.future, f.cancelled}, 60, 0, 60, 0},
        {"up to a day", "/clientes-v28/1/extrato?data_fim=2025-04-09", "admin", {f.open}, 100, 100, 0, 0},
        {"a period with nothing", "/clientes-v28/1/extrato?data_ini=2024-01-01&data_fim=2024-12-31", "admin", {}, 0, 0,
         0, 0},
        {"a client without accounts", "/clientes-v28/3/extrato", "admin", {}, 0, 0, 0, 0},
        {"the supplier's payables", "/fornecedores-v28/9/extrato", "admin", {f.payable}, 70, 70, 0, 0},
        // The stock keeper reaches Loja Shopping only; the payable is Loja Centro's.
        {"a supplier's payables of another unit", "/fornecedores-v28/9/extrato", "estoquista", {}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto answer = statement(c.path, c.user);
        // Ends the whole test at the first refused request, since the checks after it need a body
        // with lines and a summary.
        ASSERT_EQ(answer.status, 200) << c.name << ": " << answer.text;
        EXPECT_EQ(ids(answer), c.lines) << c.name;
        const auto& summary = answer.body.at("resumo");
        EXPECT_DOUBLE_EQ(summary.at("aberto").get<double>(), c.open) << c.name;
        EXPECT_DOUBLE_EQ(summary.at("vencido").get<double>(), c.overdue) << c.name;
        EXPECT_DOUBLE_EQ(summary.at("a_vencer").get<double>(), c.notDue) << c.name;
        EXPECT_DOUBLE_EQ(summary.at("pago").get<double>(), c.paid) << c.name;
    }
}

TEST_F(AnasAccounts, ALineCarriesTheAccountAsTheAccountListsShowIt) {
    // The rates are stored as whole numbers of different scales: 33 comes back as 0.033
    // (thousandths) and 250 as 2.5 (hundredths).
    exec("UPDATE contas_financeiras SET numero_documento = 'NF-12', parcela = '2/3', taxa_juros_dia = 33, "
         "multa_percentual = 250, categoria = 'Vendas', emissao = '2025-03-10' WHERE id = " + std::to_string(f.partial));
    // Both ends of the period are included, so a single day given twice selects just the partial
    // account due on it.
    const auto answer = statement("/clientes-v28/1/extrato?data_ini=2025-04-10&data_fim=2025-04-10");
    ASSERT_EQ(answer.status, 200) << answer.text;
    // Must stop the test on any other count, because the line is then taken by index without a
    // bounds check.
    ASSERT_EQ(answer.body.at("linhas").size(), 1u);
    const auto& line = answer.body["linhas"][0];
    EXPECT_EQ(line["id"], f.partial);
    EXPECT_EQ(line["criado_em"], "2025-01-02T09:30:00");
    EXPECT_EQ(line["numero_documento"], "NF-12");
    EXPECT_EQ(line["parcela"], "2/3");
    EXPECT_EQ(line["descricao"], "Conta");
    EXPECT_EQ(line["categoria"], "Vendas");
    EXPECT_EQ(line["emissao"], "2025-03-10");
    EXPECT_DOUBLE_EQ(line["valor"].get<double>(), 250);
    // The balance is 250.00 less the 100.00 settled, while the paid amount below also includes the
    // 2.50 charged on top.
    EXPECT_DOUBLE_EQ(line["saldo"].get<double>(), 150);
    EXPECT_DOUBLE_EQ(line["valor_pago"].get<double>(), 102.5);
    EXPECT_DOUBLE_EQ(line["taxa_juros_dia"].get<double>(), 0.033);
    EXPECT_DOUBLE_EQ(line["multa_percentual"].get<double>(), 2.5);
    EXPECT_EQ(line["vencimento"], "2025-04-10");
    EXPECT_EQ(line["status"], "PARCIAL");
    EXPECT_EQ(line["tipo"], "RECEITA");
    EXPECT_EQ(line["unidade"], "Loja Centro");
    EXPECT_EQ(line["unidade_id"], 1);
    // On a receivable the counterparty is the client. The unused supplier side comes back as an
    // empty name but a null id.
    EXPECT_EQ(line["contraparte"], "Ana Souza");
    EXPECT_EQ(line["cliente_nome"], "Ana Souza");
    EXPECT_EQ(line["fornecedor_nome"], "");
    EXPECT_EQ(line["cliente_id"], kAna);
    EXPECT_TRUE(line["fornecedor_id"].is_null());
}

// Contact 9 exists, but as a supplier, and contact 1 as a client: asked for through the other
// list, each gets the same 404 as the unknown id 999.
TEST_F(AnasAccounts, UnknownIdsOtherListsBadDatesAndMissingPermissionsAreRefused) {
    const struct {
        const char* path;
        const char* user;
        int status;
        // Null where only the status is checked, as in the 403 cases.
        const char* detail;
    } refused[] = {
        {"/clientes-v28/9/extrato", "admin", 404, "Cliente não encontrado."},
        {"/clientes-v28/999/extrato", "admin", 404, "Cliente não encontrado."},
        {"/fornecedores-v28/1/extrato", "admin", 404, "Fornecedor não encontrado."},
        {"/fornecedores-v28/999/extrato", "admin", 404, "Fornecedor não encontrado."},
        {"/clientes-v28/1/extrato?data_ini=2025-13-01", "admin", 400,
         "O parâmetro data_ini deve ser uma data no formato AAAA-MM-DD."},
        {"/clientes-v28/1/extrato?data_fim=10/04/2025", "admin", 400,
         "O parâmetro data_fim deve ser uma data no formato AAAA-MM-DD."},
        // The stock keeper has suppliers but not clients; the cashier clients only.
        {"/clientes-v28/1/extrato", "estoquista", 403, nullptr},
        {"/fornecedores-v28/9/extrato", "caixa", 403, nullptr},
    };
    for (const auto& c : refused) {
        const auto answer = statement(c.path, c.user);
        EXPECT_EQ(answer.status, c.status) << c.path << " " << c.user << ": " << answer.text;
        if (c.detail) {
            EXPECT_EQ(answer.body["detail"], c.detail) << c.path;
        }
    }
}

}  // namespace
}  // namespace mervana::service::testing
