// Recurring entries: one account per template and month up to the limit
// day, the day clamped to short months, never twice for a month however
// often or at once the request comes, and the templates' own checks.

#include "service/tests/support/finance_fixture.hpp"

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Creates templates for recurring entries, asks the service to generate accounts up to a limit
// date, and reads back the due dates stored in contas_financeiras. newTemplate lays a test's
// changes over a complete monthly expense and returns the template's id, by which dueDates later
// finds the accounts made from it. generate hands back the raw answer, for refusals and
// simultaneous requests, while generatedCount also requires success and returns how many accounts
// that one request made. Requests within a test build on each other: what an earlier one generated
// is what a later one must not repeat.
class RecurrencesTest : public FinanceTest {
protected:
    std::int64_t newTemplate(json extra) {
        json body = {{"unidade_id", 1}, {"tipo", "DESPESA"}, {"descricao", "Aluguel da loja"}, {"valor", 2500},
                     {"fornecedor_id", kDistribuidora}, {"dia_vencimento", 31}, {"inicio", "2024-01"}};
        // A merge patch replaces the fields given and removes those given as null, so a test can
        // drop the supplier by passing nullptr. With an empty object the default stands: day 31,
        // from January 2024, with no final month.
        body.merge_patch(extra);
        const auto answer = call("POST", "/financeiro-v28/recorrencias", token("financeiro"), body);
        EXPECT_EQ(answer.status, 201) << answer.text;
        return answer.body.value("id", std::int64_t{0});
    }
    Answer generate(const std::string& query) const {
        return call("POST", "/financeiro-v28/recorrencias/gerar?" + query, token("financeiro"));
    }
    std::int64_t generatedCount(const std::string& query) {
        const auto answer = generate(query);
        EXPECT_EQ(answer.status, 200) << answer.text;
        // The fallback is -1 because 0 is a real result, a request that had nothing to generate; a
        // missing field must not pass for it.
        return answer.body.value("quantidade", std::int64_t{-1});
    }
    // Returns the dates in ascending order, separated by spaces. group_concat over no rows gives
    // NULL, which COALESCE turns into an empty text, so a template without accounts can be
    // compared like the others.
    std::string dueDates(std::int64_t recurrence) {
        return text("SELECT COALESCE(group_concat(vencimento, ' '), '') FROM (SELECT vencimento FROM contas_financeiras "
                    "WHERE recorrencia_id = " + std::to_string(recurrence) + " ORDER BY vencimento)");
    }
};

TEST_F(RecurrencesTest, EachMonthIsGeneratedOnceWithItsDayClampedToShortMonths) {
    const auto rent = newTemplate(json::object());
    // Through April 2024: the 31st becomes February's 29th (a leap year) and April's 30th.
    EXPECT_EQ(generatedCount("unidade_id=1&data_limite=2024-04-30"), 4);
    // March is back on the 31st: each month is clamped from the template's own day, not from the
    // previous due date, which would have stuck at 29 after February.
    EXPECT_EQ(dueDates(rent), "2024-01-31 2024-02-29 2024-03-31 2024-04-30");
    // The same request again, and a limit before May's due day, make nothing.
    EXPECT_EQ(generatedCount("unidade_id=1&data_limite=2024-04-30"), 0);
    // One day short of May's due date, so nothing is made; the next request shows that the limit
    // day itself counts.
    EXPECT_EQ(generatedCount("unidade_id=1&data_limite=2024-05-30"), 0);
    EXPECT_EQ(generatedCount("unidade_id=1&data_limite=2024-05-31"), 1);
    EXPECT_EQ(dueDates(rent), "2024-01-31 2024-02-29 2024-03-31 2024-04-30 2024-05-31");
    // The amount is stored in cents, 2500 becoming 250000. competencia is the first day of the
    // month whatever the due day, and recorrencia_mes is the month the account stands for.
    EXPECT_EQ(text("SELECT tipo || '|' || descricao || '|' || valor || '|' || fornecedor_id || '|' || competencia || '|' || "
                   "recorrencia_mes || '|' || status FROM contas_financeiras WHERE vencimento = '2024-02-29'"),
              "DESPESA|Aluguel da loja|250000|9|2024-02-01|2024-02|ABERTO");
    EXPECT_EQ(logLines("Recorrências geradas"), 2);  // requests that made nothing leave no line

    const auto listed = call("GET", "/financeiro-v28/recorrencias?unidade_id=1", token("financeiro"));
    ASSERT_EQ(listed.status, 200) << listed.text;
    ASSERT_EQ(listed.body.size(), 1u);
    EXPECT_EQ(listed.body[0]["ultimo_mes_gerado"], "2024-05");
    EXPECT_DOUBLE_EQ(listed.body[0]["valor"].get<double>(), 2500);
}

TEST_F(RecurrencesTest, OnlyActiveTemplatesOfTheUnitWithinTheirMonthsAreGenerated) {
    // The final month is included: with fim in February, both January and February are due, and
    // nothing after.
    const auto ending = newTemplate({{"descricao", "Parcela do balcão"}, {"dia_vencimento", 10}, {"fim", "2024-02"}});
    const auto inactive = newTemplate({{"descricao", "Plano antigo"}, {"ativo", false}});
    const auto otherUnit = newTemplate({{"unidade_id", 2}, {"descricao", "Aluguel do shopping"}});
    // A receivable: the null removes the default supplier, leaving the client as the other party.
    const auto later = newTemplate({{"tipo", "RECEITA"}, {"cliente_id", kRestaurante}, {"fornecedor_id", nullptr},
                                    {"descricao", "Fornecimento mensal"}, {"dia_vencimento", 5}, {"inicio", "2024-11"}});
    // Two accounts from the ending template and two from the one starting in November; the
    // inactive one and the one of unit 2 add nothing.
    EXPECT_EQ(generatedCount("unidade_id=1&data_limite=2024-12-31"), 4);
    EXPECT_EQ(dueDates(ending), "2024-01-10 2024-02-10");
    EXPECT_EQ(dueDates(inactive), "");
    EXPECT_EQ(dueDates(otherUnit), "");
    EXPECT_EQ(dueDates(later), "2024-11-05 2024-12-05");
    // The earlier request for unit 1 left this template untouched, so its January is still to be
    // made.
    EXPECT_EQ(generatedCount("unidade_id=2&data_limite=2024-01-31"), 1);
    EXPECT_EQ(dueDates(otherUnit), "2024-01-31");
}

TEST_F(RecurrencesTest, RequestsArrivingTogetherGenerateOneSet) {
    const auto rent = newTemplate({{"dia_vencimento", 15}});
    const auto answers = together(4, [&] { return generate("unidade_id=1&data_limite=2024-06-30"); });
    std::int64_t made = 0;
    for (const auto& a : answers) {
        ASSERT_EQ(a.status, 200) << a.text;
        // Which request makes which month is left open. The shares must add up to six, January to
        // June; a month made twice would push the sum above that.
        made += a.body["quantidade"].get<std::int64_t>();
    }
    EXPECT_EQ(made, 6);
    EXPECT_EQ(dueDates(rent), "2024-01-15 2024-02-15 2024-03-15 2024-04-15 2024-05-15 2024-06-15");
}

TEST_F(RecurrencesTest, ABadLimitOrTemplateIsRefused) {
    // A valid template is in place so that a bad limit wrongly let through would have accounts to
    // generate, and the zero count below means something.
    newTemplate(json::object());
    // A limit that is not a real date in the expected format is a 400, while a well-formed one too
    // far ahead is a 422. The far one is worked out from today, 800 days against the 730 or 731 of
    // two years, so the case does not expire.
    const struct {
        const char* name;
        std::string query;
        int status;
        const char* detail;
    } limits[] = {
        {"as typed in Brazil", "unidade_id=1&data_limite=31/05/2024", 400,
         "O parâmetro data_limite deve ser uma data no formato AAAA-MM-DD."},
        {"a day that does not exist", "unidade_id=1&data_limite=2024-02-30", 400,
         "O parâmetro data_limite deve ser uma data no formato AAAA-MM-DD."},
        {"no limit", "unidade_id=1", 400, "O parâmetro data_limite deve ser uma data no formato AAAA-MM-DD."},
        {"beyond two years", "unidade_id=1&data_limite=" + shopDate(800), 422,
         "A data limite deve ser de no máximo dois anos a partir de hoje."},
    };
    for (const auto& c : limits) {
        const auto answer = generate(c.query);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contas_financeiras"), 0);

    // Each row is laid over the body built in the loop, whose inicio is 2024-01; that is why a fim
    // of 2023-12 is one month too early.
    const struct {
        const char* name;
        json extra;
        const char* detail;
    } templates[] = {
        {"day 0", {{"dia_vencimento", 0}}, "Informe o dia de vencimento, de 1 a 31."},
        {"day 32", {{"dia_vencimento", 32}}, "Informe o dia de vencimento, de 1 a 31."},
        {"month 13", {{"inicio", "2024-13"}}, "Informe o mês inicial no formato AAAA-MM (a partir de 2000)."},
        {"before 2000", {{"inicio", "1999-12"}}, "Informe o mês inicial no formato AAAA-MM (a partir de 2000)."},
        {"ends before it starts", {{"fim", "2023-12"}}, "O mês final não pode ser anterior ao mês inicial."},
        {"no amount", {{"valor", 0}}, "O valor deve ser maior que zero."},
        {"a client as the supplier", {{"fornecedor_id", kAna}}, "Fornecedor não encontrado."},
    };
    for (const auto& c : templates) {
        json body = {{"unidade_id", 1}, {"tipo", "DESPESA"}, {"descricao", "Aluguel"}, {"valor", 100},
                     {"dia_vencimento", 5}, {"inicio", "2024-01"}};
        body.merge_patch(c.extra);
        // Posted directly instead of through newTemplate, which would report each expected refusal
        // as a failure.
        const auto answer = call("POST", "/financeiro-v28/recorrencias", token("financeiro"), body);
        EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    // The one left is the valid template created at the start of the test.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM recorrencias_financeiras"), 1);
}

}  // namespace
}  // namespace mervana::service::testing
