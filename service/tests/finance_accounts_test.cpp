// Accounts payable and receivable: what creating and editing refuse and
// write, the JSON of an account, the list's order, filters, search and
// limit, the summary, cancelling and deleting, and unit scope.

#include "service/tests/support/finance_fixture.hpp"

#include <vector>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Sends requests to the account routes and compares three records of the outcome: the JSON
// answered, the row in contas_financeiras, and the entries in the activity log. Accounts are made
// with newAccount() from an accountBody() and brought into the partly settled, settled or
// cancelled state by further requests, so a test depends on those routes working first. Refusal
// tables run before the accepted change of the same kind, and the counts taken afterwards show
// that the refusals left nothing behind. The list and summary tests date their accounts with
// shopDate(n), n days from today, because what they check depends on the current day.
class FinanceAccountsTest : public FinanceTest {
protected:
    // Counts rows of every unit and status, so a cancelled account still counts and a deleted one
    // does not. The exact numbers expected hold because a test starts with no accounts.
    std::int64_t accountCount() { return integer("SELECT COUNT(*) FROM contas_financeiras"); }
    // Keeps the order of the answer, so one comparison checks both which accounts came and how
    // they were sorted. Callers assert status 200 first: an error answers an object with a
    // "detail" text, and reading "descricao" from that would throw.
    std::vector<std::string> descriptions(const json& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row["descricao"].get<std::string>());
        return out;
    }
    // Reads the stored column and not the route's JSON, so a wrong status cannot hide behind the
    // way it is answered.
    std::string statusOf(std::int64_t id) {
        return text("SELECT status FROM contas_financeiras WHERE id = " + std::to_string(id));
    }
};

// Each body breaks one rule and is otherwise acceptable, so the message expected can come from
// that rule alone. The messages are compared whole; a changed word in the service has to be
// changed here too.
TEST_F(FinanceAccountsTest, CreatingRefusesEachInvalidFieldAndWritesNothing) {
    // One character over the limit of 200, so a check that is off by one lets it through and fails
    // here. It is plain ASCII, so it does not tell whether the service counts bytes or characters.
    const std::string tooLong(201, 'x');
    // Several cases sit one step past a limit: 1000000000.01 is one cent over a billion, and
    // 100.001 % is one thousandth over 100 %, the smallest step the interest is stored in. An
    // amount of 0.004 rounds to 0 cents and must be refused as zero, with the same message as 0,
    // not written as an account of R$ 0,00.
    const struct {
        const char* name;
        json body;
        const char* detail;
    } refused[] = {
        {"no description", accountBody("RECEITA", "", 10, "2026-05-10"), "Informe a descrição."},
        {"blank description", accountBody("RECEITA", "   ", 10, "2026-05-10"), "Informe a descrição."},
        {"description of 201 characters", accountBody("RECEITA", tooLong.c_str(), 10, "2026-05-10"),
         "A descrição deve ter no máximo 200 caracteres."},
        {"no amount", accountBody("RECEITA", "Venda", 10, "", {{"valor", nullptr}}), "Informe o valor."},
        {"zero amount", accountBody("RECEITA", "Venda", 0, ""), "O valor deve ser maior que zero."},
        {"less than half a cent", accountBody("RECEITA", "Venda", 0.004, ""), "O valor deve ser maior que zero."},
        {"negative amount", accountBody("RECEITA", "Venda", -5, ""), "O valor não pode ser negativo."},
        {"above a billion", accountBody("RECEITA", "Venda", 1000000000.01, ""),
         "O campo valor deve ser de no máximo R$ 1.000.000.000,00."},
        {"day that does not exist", accountBody("RECEITA", "Venda", 10, "2026-02-30"),
         "A data de vencimento deve ser uma data válida no formato AAAA-MM-DD."},
        {"issue date as typed in Brazil", accountBody("RECEITA", "Venda", 10, "", {{"emissao", "05/03/2026"}}),
         "A data de emissão deve ser uma data válida no formato AAAA-MM-DD."},
        {"negative interest", accountBody("RECEITA", "Venda", 10, "", {{"taxa_juros_dia", -0.001}}),
         "Os juros ao dia não podem ser negativos."},
        {"interest above 100 %", accountBody("RECEITA", "Venda", 10, "", {{"taxa_juros_dia", 100.001}}),
         "Os juros ao dia devem ser de no máximo 100%."},
        {"negative fine", accountBody("DESPESA", "Conta de luz", 10, "", {{"multa_percentual", -1}}),
         "A multa não pode ser negativa."},
        {"supplier as the client", accountBody("RECEITA", "Venda", 10, "", {{"cliente_id", kDistribuidora}}),
         "Cliente não encontrado."},
        {"client as the supplier", accountBody("DESPESA", "Compra", 10, "", {{"fornecedor_id", kAna}}),
         "Fornecedor não encontrado."},
        {"unknown client", accountBody("RECEITA", "Venda", 10, "", {{"cliente_id", 999}}), "Cliente não encontrado."},
        {"unknown kind", accountBody("TRANSFERENCIA", "Venda", 10, ""), "Tipo de conta inválido: use RECEITA ou DESPESA."},
        {"note of 1001 characters", accountBody("RECEITA", "Venda", 10, "", {{"observacao", std::string(1001, 'n')}}),
         "A observação deve ter no máximo 1000 caracteres."},
    };
    // EXPECT and not ASSERT inside the loop, so one failing case does not hide those after it;
    // c.name tells them apart in the output.
    for (const auto& c : refused) {
        const auto answer = call("POST", "/financeiro-v28/contas", token("financeiro"), c.body);
        EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    // Taken once after the loop: a row written by any one of the refused bodies makes it differ
    // from 0.
    EXPECT_EQ(accountCount(), 0);
    // The log has to agree with the table, or it would tell of an account that was never created.
    EXPECT_EQ(logLines("Conta lançada"), 0);
}

// Follows one accepted body into its three forms: the answer in reais and percent, the row in
// whole numbers, and the log line in Brazilian notation. The values sent differ from the ones kept
// (spaces around the description, an older kind name), so the test also fixes what is normalised
// on the way in.
TEST_F(FinanceAccountsTest, ACreatedAccountAnswersEveryColumnInReaisAndPercent) {
    // The older kind name, a supplier sent beside the client (dropped for a
    // receivable), interest and fine as typed in percent.
    const auto answer = call("POST", "/financeiro-v28/contas", token("financeiro"),
                             accountBody("RECEBER", "  Venda a prazo  ", 1234.56, "2026-05-10",
                                         {{"cliente_id", kAna},
                                          {"fornecedor_id", kDistribuidora},
                                          {"emissao", "2026-04-10"},
                                          {"competencia", "2026-04-01"},
                                          {"numero_documento", "NF-881"},
                                          {"forma_pagamento", "Boleto"},
                                          {"taxa_juros_dia", 0.033},
                                          {"multa_percentual", 2.5},
                                          {"observacao", "Entrega parcial"}}));
    // Stops the test here if creation failed, since the fields read below would be absent from an
    // error body.
    ASSERT_EQ(answer.status, 201) << answer.text;
    // A reference into answer.body, not a copy; answer lives to the end of the test, so it stays
    // valid.
    const json& a = answer.body;
    EXPECT_EQ(a["tipo"], "RECEITA");
    EXPECT_EQ(a["status"], "ABERTO");
    EXPECT_EQ(a["descricao"], "Venda a prazo");
    EXPECT_EQ(a["unidade_id"], 1);
    EXPECT_EQ(a["unidade"], "Loja Centro");
    EXPECT_DOUBLE_EQ(a["valor"].get<double>(), 1234.56);
    // With nothing settled yet the balance equals the amount, and valor_pago below is 0.
    EXPECT_DOUBLE_EQ(a["saldo"].get<double>(), 1234.56);
    EXPECT_DOUBLE_EQ(a["valor_pago"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(a["taxa_juros_dia"].get<double>(), 0.033);
    EXPECT_DOUBLE_EQ(a["multa_percentual"].get<double>(), 2.5);
    EXPECT_EQ(a["cliente_id"], kAna);
    // The absent side answers null for its id but an empty string for its name, as fornecedor_nome
    // shows below. A client of this JSON has to handle the two differently.
    EXPECT_TRUE(a["fornecedor_id"].is_null());
    EXPECT_EQ(a["contraparte"], "Ana Souza");
    EXPECT_EQ(a["cliente_nome"], "Ana Souza");
    EXPECT_EQ(a["fornecedor_nome"], "");
    EXPECT_EQ(a["emissao"], "2026-04-10");
    EXPECT_EQ(a["competencia"], "2026-04-01");
    EXPECT_EQ(a["vencimento"], "2026-05-10");
    EXPECT_EQ(a["numero_documento"], "NF-881");
    EXPECT_EQ(a["forma_pagamento"], "Boleto");
    EXPECT_EQ(a["observacao"], "Entrega parcial");
    // Fields without a value answer "" and not null: this account is not part of a split and has
    // not been paid.
    EXPECT_EQ(a["parcela"], "");
    EXPECT_EQ(a["data_pagamento"], "");
    // Dumping a JSON integer gives its bare digits, which fit both the SQL and the message below.
    // Were the id ever answered as a string, dump() would add quotes and these comparisons would
    // fail.
    const std::string id = a["id"].dump();
    // The row holds integers at three scales: 1234.56 reais is 123456 cents, interest of 0.033 % a
    // day is 33 thousandths of a percent, and a fine of 2.5 % is 250 hundredths of a percent.
    // Mixing up the last two scales would be wrong by a factor of ten.
    EXPECT_EQ(text("SELECT valor || '|' || valor_baixado || '|' || taxa_juros_dia || '|' || multa_percentual "
                   "FROM contas_financeiras WHERE id = " + id),
              "123456|0|33|250");
    // The entry is found through codigo, which carries the account's id as text. It shows the
    // description already trimmed, and 123456 cents with a point for thousands and a comma for
    // cents.
    EXPECT_EQ(text("SELECT descricao FROM registro_atividades WHERE modulo = 'Financeiro' AND codigo = '" + id + "'"),
              "Conta a receber #" + id + " lançada: Venda a prazo, R$ 1.234,56");

    // The mirror case: the older kind name in lower case, and this time the supplier is kept and
    // the client dropped.
    const auto payable = call("POST", "/financeiro-v28/contas", token("financeiro"),
                              accountBody("pagar", "Leite", 80, "", {{"fornecedor_id", kLaticinios}, {"cliente_id", kAna}}));
    ASSERT_EQ(payable.status, 201) << payable.text;
    EXPECT_EQ(payable.body["tipo"], "DESPESA");
    EXPECT_EQ(payable.body["contraparte"], "Laticínios Serra Verde");
    EXPECT_TRUE(payable.body["cliente_id"].is_null());
}

// Sets up one account in each of four states, since what an edit may change depends on the state:
// an open one within limits, a partly settled one only above what was settled, a settled or
// cancelled one not at all.
TEST_F(FinanceAccountsTest, EditingChangesAnOpenAccountWithinItsRules) {
    const auto open = newAccount(accountBody("DESPESA", "Aluguel", 1500, "2026-05-05", {{"fornecedor_id", kDistribuidora}}));
    const auto partial = newAccount(accountBody("DESPESA", "Frete", 300, "2026-05-05"));
    // Asserted because the cases at 119.99 and 120 below are chosen around these 120.00 already
    // settled.
    ASSERT_EQ(settlePart(partial, {{"principal", 120}}).status, 201);
    const auto paid = newAccount(accountBody("DESPESA", "Água", 90, "2026-05-05"));
    ASSERT_EQ(settleAll(paid).status, 201);
    const auto cancelled = newAccount(accountBody("DESPESA", "Internet", 110, "2026-05-05"));
    ASSERT_EQ(call("POST", "/financeiro-v28/contas/" + std::to_string(cancelled) + "/cancelar", token("financeiro")).status, 200);

    // Sends a whole account body for each edit, with the same user throughout, so a refusal cannot
    // come from missing permissions.
    const auto put = [&](std::int64_t id, json body) {
        return call("PUT", "/financeiro-v28/contas/" + std::to_string(id), token("financeiro"), body);
    };
    // The statuses follow the cause: 422 when the body itself is not acceptable for this account,
    // 409 when the account's state or settled amount stands in the way, 404 when there is no such
    // account. An amount equal to the 120.00 settled is refused as well, since it would leave a
    // balance of 0 without the settlement that closes an account.
    const struct {
        const char* name;
        std::int64_t id;
        json body;
        int status;
        const char* detail;
    } refused[] = {
        {"another unit", open, accountBody("DESPESA", "Aluguel", 1500, "", {{"unidade_id", 2}}), 422,
         "Uma conta não pode mudar de unidade."},
        {"another kind", open, accountBody("RECEITA", "Aluguel", 1500, ""), 422,
         "Uma conta não pode mudar de tipo (receita ou despesa)."},
        {"below what was settled", partial, accountBody("DESPESA", "Frete", 119.99, ""), 409,
         "O valor deve ser maior que o já baixado (R$ 120,00). Para encerrar a conta, registre a baixa total."},
        {"equal to what was settled", partial, accountBody("DESPESA", "Frete", 120, ""), 409,
         "O valor deve ser maior que o já baixado (R$ 120,00). Para encerrar a conta, registre a baixa total."},
        {"settled account", paid, accountBody("DESPESA", "Água", 95, ""), 409,
         "Esta conta está quitada e não pode ser alterada."},
        {"cancelled account", cancelled, accountBody("DESPESA", "Internet", 110, ""), 409,
         "Esta conta está cancelada e não pode ser alterada."},
        {"unknown account", 9999, accountBody("DESPESA", "Nada", 1, ""), 404, "Conta não encontrada."},
        {"no description", open, accountBody("DESPESA", "", 1500, ""), 422, "Informe a descrição."},
    };
    for (const auto& c : refused) {
        const auto answer = put(c.id, c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    // Checked before the accepted edits, so the 2 at the end of the test belongs to those two
    // edits alone.
    EXPECT_EQ(logLines("Conta alterada"), 0);

    const auto edited = put(open, accountBody("DESPESA", "Aluguel de maio", 1550.5, "2026-05-10",
                                              {{"fornecedor_id", kLaticinios}, {"multa_percentual", 2}}));
    ASSERT_EQ(edited.status, 200) << edited.text;
    EXPECT_EQ(edited.body["descricao"], "Aluguel de maio");
    EXPECT_DOUBLE_EQ(edited.body["valor"].get<double>(), 1550.5);
    EXPECT_EQ(edited.body["vencimento"], "2026-05-10");
    // The name follows the new supplier id, so it cannot be a leftover of the supplier the account
    // was created with.
    EXPECT_EQ(edited.body["contraparte"], "Laticínios Serra Verde");
    EXPECT_DOUBLE_EQ(edited.body["multa_percentual"].get<double>(), 2);

    // A partly settled account may grow: its open principal follows.
    const auto grown = put(partial, accountBody("DESPESA", "Frete", 120.01, ""));
    ASSERT_EQ(grown.status, 200) << grown.text;
    // 120.01 is the smallest amount accepted after 120.00 was settled. The balance has to be
    // worked out in whole cents: subtracted as doubles, 120.01 - 120 gives about
    // 0.010000000000005, too far from 0.01 for EXPECT_DOUBLE_EQ.
    EXPECT_DOUBLE_EQ(grown.body["saldo"].get<double>(), 0.01);
    EXPECT_EQ(grown.body["status"], "PARCIAL");
    EXPECT_EQ(logLines("Conta alterada"), 2);
}

// The refusals come first and must leave the three accounts as they were, because the accepted
// cancel and delete that follow use the account that two of the refused requests... had left open.
TEST_F(FinanceAccountsTest, CancellingAndDeletingOnlyTouchAccountsWithoutSettlements) {
    const auto open = newAccount(accountBody("RECEITA", "Venda 1", 100, "2026-05-05"));
    const auto partial = newAccount(accountBody("RECEITA", "Venda 2", 100, "2026-05-05"));
    ASSERT_EQ(settlePart(partial, {{"principal", 30}}).status, 201);
    const auto paid = newAccount(accountBody("RECEITA", "Venda 3", 100, "2026-05-05"));
    ASSERT_EQ(settleAll(paid).status, 201);
    // Not asserted inside, because the same helper serves the refused and the accepted cancels.
    const auto cancel = [&](std::int64_t id) {
        return call("POST", "/financeiro-v28/contas/" + std::to_string(id) + "/cancelar", token("financeiro"));
    };
    // The user can be chosen for the case of someone who may not delete; the other calls go out as
    // "financeiro".
    const auto remove = [&](std::int64_t id, const std::string& user = "financeiro") {
        return call("DELETE", "/financeiro-v28/contas/" + std::to_string(id), token(user));
    };
    const struct {
        const char* name;
        // Holding the request as a function lets one table mix two routes. The lambdas capture by
        // reference, which works because the ids and both helpers outlive the loop, and nothing is
        // sent until the loop calls them.
        std::function<Answer()> request;
        int status;
        const char* detail;
    } refused[] = {
        {"cancel a partly settled account", [&] { return cancel(partial); }, 409,
         "Esta conta tem baixas registradas e não pode ser cancelada."},
        {"cancel a settled account", [&] { return cancel(paid); }, 409,
         "Esta conta tem baixas registradas e não pode ser cancelada."},
        {"delete a partly settled account", [&] { return remove(partial); }, 409,
         "Esta conta tem baixas registradas e não pode ser excluída."},
        {"delete a settled account", [&] { return remove(paid); }, 409,
         "Esta conta tem baixas registradas e não pode ser excluída."},
        {"delete without the permission", [&] { return remove(open, "gerente"); }, 403, nullptr},
        {"cancel an unknown account", [&] { return cancel(9999); }, 404, "Conta não encontrada."},
    };
    for (const auto& c : refused) {
        const auto answer = c.request();
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        // A null detail marks the permission case, where the status alone is checked.
        if (c.detail) {
            EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
        }
    }
    EXPECT_EQ(statusOf(open), "ABERTO");
    EXPECT_EQ(statusOf(partial), "PARCIAL");
    EXPECT_EQ(statusOf(paid), "PAGO");
    // One settlement from the part of 30.00 and one from settling "Venda 3"; refused requests
    // neither removed nor added any.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM baixas_financeiras"), 2);

    // Cancelled, it stays listed as such; a second cancel is refused.
    const auto cancelled = cancel(open);
    ASSERT_EQ(cancelled.status, 200) << cancelled.text;
    EXPECT_EQ(statusOf(open), "CANCELADO");
    // Tests just that a time was recorded, since its value changes from run to run.
    EXPECT_NE(text("SELECT cancelado_em FROM contas_financeiras WHERE id = " + std::to_string(open)), "");
    // Cancelling is not idempotent: the second request answers 409 with its own message and does
    // not repeat the 200.
    const auto again = cancel(open);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body["detail"], "Esta conta já está cancelada.");
    const auto listed = accounts("unidade_id=1&tipo=RECEITA&status=CANCELADO");
    // Asserted so that the [0] below never reads from an empty list.
    ASSERT_EQ(listed.body.size(), 1u) << listed.text;
    EXPECT_EQ(listed.body[0]["id"], open);

    // Without settlements an account may go, cancelled or not.
    EXPECT_EQ(remove(open).status, 200);
    EXPECT_EQ(detail(open).status, 404);
    // One entry, although five cancels were sent: those that were refused are not logged.
    EXPECT_EQ(logLines("Conta cancelada"), 1);
    EXPECT_EQ(logLines("Conta excluída"), 1);
    // Three accounts were created and one deleted.
    EXPECT_EQ(accountCount(), 2);
}

// Two kinds of refusal are told apart. A request that names unit 2 itself answers 403; one that
// reaches the account by its id answers 404, the same as for an id that does not exist, so the
// answer does not reveal that the account is there.
TEST_F(FinanceAccountsTest, AUserOfOneUnitCanNeitherReadNorChangeAnotherUnitsAccounts) {
    const auto ofUnit2 = newAccount(accountBody("RECEITA", "Venda na Loja Shopping", 200, "2026-05-05", {{"unidade_id", 2}}));
    const auto ofUnit1 = newAccount(accountBody("RECEITA", "Venda na Loja Centro", 100, "2026-05-05"));
    // What comes back is a token and not a user name: it goes to call() where other tests pass
    // token(...).
    const std::string user = financeUserOfUnit(1);
    const std::string path = "/financeiro-v28/contas/" + std::to_string(ofUnit2);
    // The new account and the edit carry valid bodies for unit 2, so the unit is what gets them
    // refused, not a fault in the fields.
    const struct {
        const char* name;
        const char* method;
        std::string target;
        json body;
        int status;
    } refused[] = {
        {"list", "GET", "/financeiro-v28/contas?unidade_id=2&tipo=RECEITA", nullptr, 403},
        {"summary", "GET", "/financeiro-v28/resumo?unidade_id=2&tipo=RECEITA", nullptr, 403},
        {"dashboard list", "GET", "/financeiro?unidade_id=2", nullptr, 403},
        {"detail", "GET", path, nullptr, 404},
        {"edit", "PUT", path, accountBody("RECEITA", "Mudada", 200, "", {{"unidade_id", 2}}), 404},
        {"partial settlement", "POST", path + "/baixa-parcial", {{"principal", 10}}, 404},
        {"full settlement", "POST", path + "/quitar", {{"valor_pago", 1}}, 404},
        {"cancel", "POST", path + "/cancelar", nullptr, 404},
        {"delete", "DELETE", path, nullptr, 404},
        {"create", "POST", "/financeiro-v28/contas", accountBody("RECEITA", "Nova", 5, "", {{"unidade_id", 2}}), 403},
        {"split", "POST", "/financeiro-v28/parcelado",
         accountBody("RECEITA", "Nova", 5, "2026-05-05", {{"unidade_id", 2}, {"parcelas", 2}}), 403},
        {"generate", "POST", "/financeiro-v28/recorrencias/gerar?unidade_id=2&data_limite=2026-01-31", nullptr, 403},
    };
    for (const auto& c : refused) {
        const auto answer = call(c.method, c.target, user, c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
    }
    // One read after all the attempts covers several of them: a cancel would change the status, a
    // settlement valor_baixado, and the edit the description to "Mudada".
    EXPECT_EQ(text("SELECT status || '|' || valor_baixado || '|' || descricao FROM contas_financeiras WHERE id = " +
                   std::to_string(ofUnit2)),
              "ABERTO|0|Venda na Loja Shopping");
    // Still the two created above: a delete let through would lower the count, a create or a split
    // would raise it.
    EXPECT_EQ(accountCount(), 2);

    // Its own unit answers as usual.
    const auto own = call("GET", "/financeiro-v28/contas?unidade_id=1&tipo=RECEITA", user);
    ASSERT_EQ(own.status, 200) << own.text;
    ASSERT_EQ(own.body.size(), 1u);
    EXPECT_EQ(own.body[0]["id"], ofUnit1);
    // Without the finance permissions nothing is read at all.
    EXPECT_EQ(accounts("unidade_id=1&tipo=RECEITA", "caixa").status, 403);
}

// Accounts are created in an order unlike the one expected, so a list sorted by id fails. Open and
// partly settled ones come by due date, -5, +3 and +10 days, then the one without a date; after
// them the cancelled one of -2 days stands before the settled one of -20.
TEST_F(FinanceAccountsTest, TheListShowsOpenAccountsSoonestDueFirstThenTheRestLatestFirst) {
    // One receivable of each kind of state, due around today.
    newAccount(accountBody("RECEITA", "Venda a prazo", 100, shopDate(10), {{"cliente_id", kAna}}));
    newAccount(accountBody("RECEITA", "Mensalidade", 100, shopDate(-5), {{"cliente_id", kFabio}}));
    const auto partial = newAccount(accountBody("RECEITA", "Encomenda da Ótica", 100, shopDate(3),
                                                {{"numero_documento", "NF-123"}}));
    // Partly settled still counts as open for sorting, so this one keeps its place between the
    // others by due date.
    ASSERT_EQ(settlePart(partial, {{"principal", 40}}).status, 201);
    const auto paid = newAccount(accountBody("RECEITA", "Venda quitada", 100, shopDate(-20)));
    ASSERT_EQ(settleAll(paid).status, 201);
    const auto cancelled = newAccount(accountBody("RECEITA", "Venda desfeita", 100, shopDate(-2)));
    ASSERT_EQ(call("POST", "/financeiro-v28/contas/" + std::to_string(cancelled) + "/cancelar", token("financeiro")).status, 200);
    // An empty date must not sort before the real ones: it is expected last among the open
    // accounts.
    newAccount(accountBody("RECEITA", "Sem vencimento", 100, ""));
    // Due tomorrow, so where both kinds are listed it falls between "Mensalidade" and "Encomenda
    // da Ótica", which shows the kinds are sorted together and not one after the other.
    newAccount(accountBody("DESPESA", "Conta de luz", 100, shopDate(1)));
    // Belongs in none of the results below, since each of those queries asks for unit 1.
    newAccount(accountBody("RECEITA", "Da outra loja", 100, shopDate(1), {{"unidade_id", 2}}));

    using Names = std::vector<std::string>;
    const Names receivables = {"Mensalidade",    "Encomenda da Ótica", "Venda a prazo",
                               "Sem vencimento", "Venda desfeita",     "Venda quitada"};
    const std::string day = shopDate(10);
    // Rearranges YYYY-MM-DD into DD/MM/YYYY: from 2026-05-10 it takes "10", "05" and "2026" and
    // gives 10/05/2026.
    const std::string typedDay = day.substr(8, 2) + "/" + day.substr(5, 2) + "/" + day.substr(0, 4);
    // In the query %25 is an encoded "%". Passed to LIKE unescaped it would match every
    // receivable; taken as a plain character it matches none, as no account contains one. The
    // limit case expects the first two of the sorted list, so the limit has to apply after
    // sorting.
    const struct {
        const char* name;
        std::string query;
        Names expected;
    } cases[] = {
        {"all receivables", "tipo=RECEITA", receivables},
        {"the older kind name", "tipo=RECEBER&status=TODOS", receivables},
        {"payables", "tipo=DESPESA", {"Conta de luz"}},
        {"partly settled", "tipo=RECEITA&status=PARCIAL", {"Encomenda da Ótica"}},
        {"settled", "tipo=RECEITA&status=PAGO", {"Venda quitada"}},
        {"the client's name without accent or case", "tipo=RECEITA&busca=FABIO", {"Mensalidade"}},
        {"the description without accent", "tipo=RECEITA&busca=otica", {"Encomenda da Ótica"}},
        {"the document number", "tipo=RECEITA&busca=nf-12", {"Encomenda da Ótica"}},
        {"the due date as stored", "tipo=RECEITA&busca=" + day, {"Venda a prazo"}},
        {"the due date as typed", "tipo=RECEITA&busca=" + typedDay, {"Venda a prazo"}},
        {"LIKE's wildcard searched as typed", "tipo=RECEITA&busca=%25", {}},
        {"the first two", "tipo=RECEITA&limite=2", {"Mensalidade", "Encomenda da Ótica"}},
        {"both kinds", "", {"Mensalidade", "Conta de luz", "Encomenda da Ótica", "Venda a prazo", "Sem vencimento",
                            "Venda desfeita", "Venda quitada"}},
    };
    for (const auto& c : cases) {
        const auto answer = accounts("unidade_id=1&" + c.query);
        // ASSERT here, unlike in the refusal loops, because descriptions() cannot read an error
        // body.
        ASSERT_EQ(answer.status, 200) << c.name << ": " << answer.text;
        EXPECT_EQ(descriptions(answer.body), c.expected) << c.name;
    }
    // A different route with the same order: the three expected are the first three of the "both
    // kinds" case above.
    const auto dashboard = call("GET", "/financeiro?unidade_id=1&limite=3", token("financeiro"));
    ASSERT_EQ(dashboard.status, 200) << dashboard.text;
    EXPECT_EQ(descriptions(dashboard.body), (Names{"Mensalidade", "Conta de luz", "Encomenda da Ótica"}));
    EXPECT_EQ(dashboard.body[2]["status"], "PARCIAL");
    EXPECT_DOUBLE_EQ(dashboard.body[2]["saldo"].get<double>(), 60);
    EXPECT_DOUBLE_EQ(dashboard.body[2]["valor_pago"].get<double>(), 40);

    // An unknown status or kind is an error and not an empty list, and so is leaving out the unit,
    // as the next two lines check.
    EXPECT_EQ(accounts("unidade_id=1&status=QUITADO").status, 400);
    EXPECT_EQ(accounts("unidade_id=1&tipo=OUTRO").status, 400);
    EXPECT_EQ(accounts("tipo=RECEITA").status, 400);
}

TEST_F(FinanceAccountsTest, TheSummaryAddsOpenOverdueAndPaidAmountsToTheCent) {
    // Receivables of Loja Centro, worked out by hand:
    //   due 10 days ago, open 100.00                          overdue 100.00
    //   due 3 days ago, 250.00 with 50.00 paid plus 5.00 interest  overdue 200.00, paid 55.00
    //   due today, 80.00                                       not yet due (overdue only the day after)
    //   due in 30 days, 40.00                                  not yet due
    //   without a due date, 70.00                              not yet due
    //   60.00 settled with a 10.00 discount                    paid 50.00
    //   500.00 cancelled                                       left out
    // open 490.00 = overdue 300.00 + not yet due 190.00; paid 105.00.
    newAccount(accountBody("RECEITA", "A", 100, shopDate(-10)));
    const auto partial = newAccount(accountBody("RECEITA", "B", 250, shopDate(-3)));
    ASSERT_EQ(settlePart(partial, {{"principal", 50}, {"juros", 5}}).status, 201);
    newAccount(accountBody("RECEITA", "C", 80, shopDate(0)));
    newAccount(accountBody("RECEITA", "D", 40, shopDate(30)));
    newAccount(accountBody("RECEITA", "G", 70, ""));
    const auto paid = newAccount(accountBody("RECEITA", "E", 60, shopDate(-1)));
    ASSERT_EQ(settleAll(paid, {{"desconto", 10}}).status, 201);
    // Overdue by 40 days on purpose: if cancelled accounts were counted, overdue would be 800.00
    // instead of 300.00.
    const auto cancelled = newAccount(accountBody("RECEITA", "F", 500, shopDate(-40)));
    ASSERT_EQ(call("POST", "/financeiro-v28/contas/" + std::to_string(cancelled) + "/cancelar", token("financeiro")).status, 200);
    // Neither a payable nor another unit's receivable counts.
    const auto bill = newAccount(accountBody("DESPESA", "H", 999.99, shopDate(-1)));
    // Leaves 999.99 - 0.99 = 999.00 open, all of it overdue since yesterday, with 0.99 paid.
    ASSERT_EQ(settlePart(bill, {{"principal", 0.99}}).status, 201);
    newAccount(accountBody("RECEITA", "I", 300, shopDate(-1), {{"unidade_id", 2}}));

    // "both kinds" is the sum of the two rows above it: 490 + 999 = 1489 open, 300 + 999 = 1299
    // overdue, 105 + 0.99 = 105.99 paid. The kind filter also takes the older name PAGAR.
    const struct {
        const char* name;
        std::string query;
        double aberto, vencido, aVencer, pago;
    } cases[] = {
        {"receivables", "unidade_id=1&tipo=RECEITA", 490, 300, 190, 105},
        {"payables", "unidade_id=1&tipo=PAGAR", 999, 999, 0, 0.99},
        {"both kinds", "unidade_id=1", 1489, 1299, 190, 105.99},
        {"the other unit", "unidade_id=2&tipo=RECEITA", 300, 300, 0, 0},
    };
    for (const auto& c : cases) {
        const auto answer = call("GET", "/financeiro-v28/resumo?" + c.query, token("financeiro"));
        ASSERT_EQ(answer.status, 200) << c.name << ": " << answer.text;
        EXPECT_DOUBLE_EQ(answer.body["aberto"].get<double>(), c.aberto) << c.name;
        EXPECT_DOUBLE_EQ(answer.body["vencido"].get<double>(), c.vencido) << c.name;
        EXPECT_DOUBLE_EQ(answer.body["a_vencer"].get<double>(), c.aVencer) << c.name;
        EXPECT_DOUBLE_EQ(answer.body["pago"].get<double>(), c.pago) << c.name;
    }
}

}  // namespace
}  // namespace mervana::service::testing
