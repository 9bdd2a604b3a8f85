// Instalments: the amount split to the cent (what does not divide goes to
// the first), due dates across month and year ends and a leap day, and the
// split request writing them all in one go.

#include "service/src/finance/instalments.hpp"
#include "service/tests/support/finance_fixture.hpp"

#include <algorithm>
#include <vector>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Checks the splitting of an amount twice: by calling splitInstalments directly, then through the
// request that writes the accounts. The function takes cents and a first day, while the request
// takes an amount in reais and stores cents, so 100 becomes 3334, 3333 and 3333. Due dates advance
// by a number of days and not by calendar months, which is why a 30-day interval drifts through
// the month. The request tests also cover what is refused, and whether the accounts written can be
// edited afterwards.
TEST(Instalments, TheRemainderGoesToTheFirstAndEachFallsDueAPeriodAfterTheOneBefore) {
    using Values = std::vector<Cents>;
    using Days = std::vector<std::string>;
    // Values are in cents. 10 in four gives 2 each with 2 left over, so the first is 4. Thirty
    // days after 2026-01-31 is 2026-03-02, as February has 28 days. 366 days after 2027-03-01 is
    // the same day of 2028, because 2028-02-29 lies between. A new row needs as many dates as
    // values, since one index reads both.
    const struct {
        const char* name;
        Cents total;
        int count;
        const char* first;
        int period;
        Values values;
        Days dates;
    } cases[] = {
        {"100.00 in three, from a month's last day", 10000, 3, "2026-01-31", 30, {3334, 3333, 3333},
         {"2026-01-31", "2026-03-02", "2026-04-01"}},
        {"across the year's end", 100000, 2, "2026-12-15", 30, {50000, 50000}, {"2026-12-15", "2027-01-14"}},
        {"over a leap day, daily", 10, 4, "2028-02-27", 1, {4, 2, 2, 2},
         {"2028-02-27", "2028-02-28", "2028-02-29", "2028-03-01"}},
        {"a year of 366 days", 3, 2, "2027-03-01", 366, {2, 1}, {"2027-03-01", "2028-03-01"}},
        {"one instalment", 5000, 1, "2026-06-10", 30, {5000}, {"2026-06-10"}},
        {"a cent each", 5, 5, "2026-06-10", 7, {1, 1, 1, 1, 1},
         {"2026-06-10", "2026-06-17", "2026-06-24", "2026-07-01", "2026-07-08"}},
    };
    for (const auto& c : cases) {
        // The parsed day is used without a check, so a first date added to the table must be a
        // valid one.
        const auto parts = splitInstalments(c.total, c.count, *parseDay(c.first), c.period);
        // Stops the test on a wrong count, as the loop below indexes the expected values by the
        // parts returned.
        ASSERT_EQ(parts.size(), c.values.size()) << c.name;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            EXPECT_EQ(parts[k].valor, c.values[k]) << c.name << " #" << k;
            EXPECT_EQ(parts[k].vencimento, c.dates[k]) << c.name << " #" << k;
            // Numbered from 1 while k starts at 0: the first of three is "1/3".
            EXPECT_EQ(parts[k].parcela, std::to_string(k + 1) + "/" + std::to_string(c.count)) << c.name;
        }
    }

    // 1,000.01 in 120 weekly parts: 120 x 8.33 = 999.60, so the first takes
    // the 0.41 left, 8.74; the last falls 833 days after 2026-01-01.
    const auto many = splitInstalments(100001, 120, *parseDay("2026-01-01"), 7);
    ASSERT_EQ(many.size(), 120u);
    EXPECT_EQ(many[0].valor, 874);
    EXPECT_EQ(many[1].valor, 833);
    // 833 is 8.33 in cents; the 833 days of the last due date, 119 x 7, match it by coincidence.
    EXPECT_EQ(many[119].valor, 833);
    EXPECT_EQ(many[119].vencimento, "2028-04-13");
    EXPECT_EQ(many[119].parcela, "120/120");
    Cents sum = 0;
    for (const auto& p : many) sum += p.valor;
    // 874 + 119 x 833 = 100001: no cent is lost or added by the rounding.
    EXPECT_EQ(sum, 100001);
}

class InstalmentRequestTest : public FinanceTest {
protected:
    // Posts as the finance user and returns the answer unchecked, so the refusals below can use it
    // too.
    Answer split(const json& body) const { return call("POST", "/financeiro-v28/parcelado", token("financeiro"), body); }
};

TEST_F(InstalmentRequestTest, ASplitWritesEveryInstalmentOfOneGroupInOneGo) {
    const auto answer = split(accountBody("RECEITA", "Venda parcelada", 100, "2026-01-31",
                                          {{"parcelas", 3},
                                           {"periodicidade_dias", 30},
                                           {"cliente_id", kRestaurante},
                                           {"numero_documento", "PED-77"},
                                           {"taxa_juros_dia", 0.05}}));
    ASSERT_EQ(answer.status, 201) << answer.text;
    EXPECT_EQ(answer.body["quantidade"], 3);
    // Kept as text to be joined into the expected rows, where SQL writes the number the same way.
    const std::string first = answer.body["grupo_parcelas"].dump();
    // The inner ORDER BY sets the order in which the rows are joined. A NULL in one of the columns
    // would make its whole row NULL and drop it from the result, so a field not copied to an
    // instalment fails here. The interest rate is stored in thousandths: 0.05 becomes 50.
    EXPECT_EQ(text("SELECT group_concat(valor || ' ' || vencimento || ' ' || parcela || ' ' || grupo_parcelas || ' ' || "
                   "descricao || ' ' || cliente_id || ' ' || numero_documento || ' ' || taxa_juros_dia || ' ' || status, "
                   "'; ') FROM (SELECT * FROM contas_financeiras ORDER BY id)"),
              "3334 2026-01-31 1/3 " + first + " Venda parcelada 5 PED-77 50 ABERTO; " +
              "3333 2026-03-02 2/3 " + first + " Venda parcelada 5 PED-77 50 ABERTO; " +
              "3333 2026-04-01 3/3 " + first + " Venda parcelada 5 PED-77 50 ABERTO");
    // The group's number is the id of its first instalment.
    EXPECT_EQ(integer("SELECT MIN(id) FROM contas_financeiras"), answer.body["grupo_parcelas"].get<std::int64_t>());
    // One log line for the whole split, not one per instalment.
    EXPECT_EQ(logLines("Conta parcelada lançada"), 1);

    // Without an interval, every 30 days.
    const auto monthly = split(accountBody("DESPESA", "Compra parcelada", 10, "2026-12-20", {{"parcelas", 2}}));
    ASSERT_EQ(monthly.status, 201) << monthly.text;
    // Filtered by type because the three RECEITA rows of the first split are still in the table.
    EXPECT_EQ(text("SELECT group_concat(vencimento, ' ') FROM (SELECT vencimento FROM contas_financeiras "
                   "WHERE tipo = 'DESPESA' ORDER BY id)"),
              "2026-12-20 2027-01-19");
}

TEST_F(InstalmentRequestTest, ASplitOutOfBoundsIsRefusedWithNothingWritten) {
    // The extras go on top of a base body that is valid but for its missing count, so the message
    // expected belongs to the value changed. In the date cases the message names the first
    // instalment out of range: in the monthly one the eighth, 210 days on, still falls on
    // 28/12/2199, and the ninth does not.
    const struct {
        const char* name;
        json extra;
        const char* detail;
    } refused[] = {
        {"no instalments", {{"parcelas", 0}}, "O número de parcelas deve ser de 1 a 120."},
        {"121 instalments", {{"parcelas", 121}}, "O número de parcelas deve ser de 1 a 120."},
        {"no count", {{"parcelas", nullptr}}, "Informe o número de parcelas."},
        {"no interval", {{"parcelas", 2}, {"periodicidade_dias", 0}}, "A periodicidade deve ser de 1 a 366 dias."},
        {"an interval over a year", {{"parcelas", 2}, {"periodicidade_dias", 367}},
         "A periodicidade deve ser de 1 a 366 dias."},
        {"no first due date", {{"parcelas", 2}, {"vencimento", ""}}, "Informe o vencimento da primeira parcela."},
        {"less than a cent each", {{"parcelas", 3}, {"valor", 0.02}},
         "O valor R$ 0,02 não cobre 3 parcelas de pelo menos R$ 0,01."},
        {"a supplier as the client", {{"parcelas", 2}, {"cliente_id", kDistribuidora}}, "Cliente não encontrado."},
        // 2199 has 365 days: 366 after its first day is 02/01/2200.
        {"120 every 366 days from 2199", {{"parcelas", 120}, {"periodicidade_dias", 366}, {"vencimento", "2199-01-01"}},
         "A parcela 2/120 venceria em 02/01/2200, fora das datas aceitas (de 01/01/1900 a 31/12/2199)."},
        // 240 days after 01/06/2199: 214 to 01/01/2200, then 26 more.
        {"monthly across the end of 2199", {{"parcelas", 12}, {"vencimento", "2199-06-01"}},
         "A parcela 9/12 venceria em 27/01/2200, fora das datas aceitas (de 01/01/1900 a 31/12/2199)."},
        {"a day past the last", {{"parcelas", 2}, {"periodicidade_dias", 366}, {"vencimento", "2198-12-31"}},
         "A parcela 2/2 venceria em 01/01/2200, fora das datas aceitas (de 01/01/1900 a 31/12/2199)."},
    };
    for (const auto& c : refused) {
        // The extras must win over the 100 and 2026-01-31 given here, or the cases that change
        // valor or vencimento would not test them.
        const auto answer = split(accountBody("RECEITA", "Venda", 100, "2026-01-31", c.extra));
        EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    // In the date cases the earlier instalments are valid by themselves; a split that wrote them
    // before reaching the bad one would leave rows here.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contas_financeiras"), 0);
    EXPECT_EQ(logLines("Conta parcelada lançada"), 0);
}

// A split must not create an account that the edit request would then refuse, so both have to
// accept the same last day.
TEST_F(InstalmentRequestTest, EveryInstalmentMadeIsEditableWithItsOwnValues) {
    // The last day taken: 365 days after 31/12/2198 is 31/12/2199.
    const auto answer = split(accountBody("DESPESA", "Arrendamento", 1000, "2198-12-31",
                                          {{"parcelas", 2}, {"periodicidade_dias", 365}, {"categoria", "Imóveis"}}));
    ASSERT_EQ(answer.status, 201) << answer.text;
    const auto made = accounts("unidade_id=1&tipo=DESPESA");
    ASSERT_EQ(made.status, 200) << made.text;
    // An empty list would skip the loop below and its edits, so the count is settled first.
    ASSERT_EQ(made.body.size(), 2u);
    std::vector<std::string> due;
    for (const auto& record : made.body) {
        due.push_back(record["vencimento"].get<std::string>());
        // Sends the record's own values back unchanged, leaving out id, parcela and status, which
        // are not part of the edit sent here.
        json body = json::object();
        for (const char* key : {"unidade_id", "tipo", "descricao", "categoria", "valor", "emissao", "competencia",
                                "vencimento", "numero_documento", "forma_pagamento", "tipo_cobranca", "taxa_juros_dia",
                                "multa_percentual", "cliente_id", "fornecedor_id", "observacao"})
            body[key] = record[key];
        // dump() turns the numeric id into the digits the path needs.
        const auto edited = call("PUT", "/financeiro-v28/contas/" + record["id"].dump(), token("financeiro"), body);
        EXPECT_EQ(edited.status, 200) << record["parcela"] << ": " << edited.text;
    }
    // Sorted so the test does not depend on the order of the listing; dates written year first
    // sort correctly as text.
    std::sort(due.begin(), due.end());
    EXPECT_EQ(due, (std::vector<std::string>{"2198-12-31", "2199-12-31"}));
}

}  // namespace
}  // namespace mervana::service::testing
