// Where sales meet finance: a sale on account owes its receivables (online,
// replayed and late from an offline queue), the money sales take at once is
// income in the realised cash flow and the overview, one rule says which
// accounts are overdue, and a hand-made day reads the same on every screen.
// Expected figures are worked out by hand in the comments.

#include "service/tests/support/finance_fixture.hpp"

#include <cmath>
#include <vector>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo products: 1 coffee at 18,90, 3 rice at 27,90 (deposit 1 of Loja Centro
// holds both).
constexpr int kCoffee = 1, kRice = 3;

std::int64_t cents(const json& value) { return std::llround(value.get<double>() * 100); }

class SalesFinanceTest : public FinanceTest {
protected:
    SalesFinanceTest() {
        // The demo's week of sales is out of sight, so every figure here is
        // the test's own.
        exec("UPDATE vendas SET status = 'CANCELADA'");
    }
    static json counterSale(const char* form, int product, double quantity, json extra = json::object()) {
        json body = {{"unidade_id", 1},
                     {"deposito_id", 1},
                     {"caixa_terminal_id", 1},
                     {"forma_pagamento", form},
                     {"itens", json::array({{{"produto_id", product}, {"quantidade", quantity}}})}};
        body.merge_patch(extra);
        return body;
    }
    Answer sell(const json& body) const { return call("POST", "/vendas", token("caixa"), body); }
    std::int64_t sold(const json& body) {
        const auto answer = sell(body);
        EXPECT_EQ(answer.status, 201) << answer.text;
        return answer.body.value("venda_id", std::int64_t{0});
    }
    void terms(int client, const std::string& condition) {
        exec("UPDATE contatos SET condicao_pagamento = '" + condition + "' WHERE id = " + std::to_string(client));
    }
    // amount|due|instalment|status|client|category|description|document of each, oldest first.
    std::string receivables(std::int64_t sale) {
        return text("SELECT COALESCE(group_concat(valor || '|' || vencimento || '|' || parcela || '|' || status || '|' || "
                    "cliente_id || '|' || categoria || '|' || descricao || '|' || numero_documento, ';'), '') "
                    "FROM (SELECT * FROM contas_financeiras WHERE tipo = 'RECEITA' AND origem = 'VENDA' AND origem_id = " +
                    std::to_string(sale) + " ORDER BY id)");
    }
    json get(const std::string& target) const {
        const auto answer = call("GET", target, token("financeiro"));
        EXPECT_EQ(answer.status, 200) << target << ": " << answer.text;
        return answer.body;
    }
};

TEST_F(SalesFinanceTest, ASaleOnAccountOwesItsReceivablesByTheClientsTerms) {
    // 2 coffees: 37,80, due from today by Ana's terms.
    const std::string doc = "|VENDAS|Venda #";
    const struct {
        const char* terms;
        std::vector<std::string> parts;  // amount|due|instalment, in cents and days
    } cases[] = {
        {"", {"3780|" + shopDate(30) + "|1/1"}},
        {"À VISTA", {"3780|" + shopDate(0) + "|1/1"}},
        {"7 DIAS", {"3780|" + shopDate(7) + "|1/1"}},
        {"15 DIAS", {"3780|" + shopDate(15) + "|1/1"}},
        {"30 DIAS", {"3780|" + shopDate(30) + "|1/1"}},
        {"30/60", {"1890|" + shopDate(30) + "|1/2", "1890|" + shopDate(60) + "|2/2"}},
        {"PERSONALIZADO", {"3780|" + shopDate(30) + "|1/1"}},
    };
    for (const auto& c : cases) {
        terms(kAna, c.terms);
        const auto sale = sold(counterSale("PRAZO", kCoffee, 2, {{"cliente_id", kAna}}));
        std::string expected;
        for (const auto& part : c.parts)
            expected += (expected.empty() ? "" : ";") + part + "|ABERTO|1" + doc + std::to_string(sale) + "|" +
                        std::to_string(sale);
        EXPECT_EQ(receivables(sale), expected) << "terms \"" << c.terms << "\"";
    }
    // Paid at once, a sale owes nothing.
    for (const char* form : {"DINHEIRO", "PIX", "CARTAO"}) {
        const auto sale = sold(counterSale(form, kCoffee, 1, {{"cliente_id", kAna}, {"valor_recebido", 18.90}}));
        EXPECT_EQ(receivables(sale), "") << form;
    }
}

TEST_F(SalesFinanceTest, ALateOfflineSaleOnAccountOwesOnceFromItsOwnDayAndRunsOverdue) {
    // Made ten days ago on 7-day terms: due three days ago, so overdue now.
    terms(kBruno, "7 DIAS");
    const json body = counterSale("PRAZO", kCoffee, 2,
                                  {{"cliente_id", kBruno},
                                   {"client_operation_id", "fila-bruno-1"},
                                   {"feita_em", shopDate(-10) + "T15:00:00Z"}});
    const auto first = sellLate(body);
    ASSERT_EQ(first.status, 201) << first.text;
    const auto sale = first.body.value("venda_id", std::int64_t{0});
    const std::string owed = "3780|" + shopDate(-3) + "|1/1|ABERTO|2|VENDAS|Venda #" + std::to_string(sale) + "|" +
                             std::to_string(sale);
    EXPECT_EQ(receivables(sale), owed);
    EXPECT_EQ(text("SELECT emissao FROM contas_financeiras WHERE origem_id = " + std::to_string(sale)), shopDate(-10));

    // The queue sends it again, and the till's second press too: the same sale, one receivable.
    const auto replayed = sellLate(body);
    EXPECT_EQ(replayed.status, 200) << replayed.text;
    const auto pressed = sell(body);
    EXPECT_EQ(pressed.status, 200) << pressed.text;
    EXPECT_EQ(pressed.body.value("venda_id", std::int64_t{0}), sale);
    EXPECT_EQ(receivables(sale), owed);

    // Every screen of receivables sees it, overdue.
    const auto listed = get("/financeiro-v28/contas?unidade_id=1&tipo=RECEITA&status=TODOS&busca=Bruno");
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["descricao"], "Venda #" + std::to_string(sale));
    EXPECT_EQ(listed[0]["contraparte"], "Bruno Lima");
    EXPECT_EQ(cents(listed[0]["saldo"]), 3780);
    const auto summary = get("/financeiro-v28/resumo?unidade_id=1&tipo=RECEITA");
    EXPECT_EQ(cents(summary["aberto"]), 3780);
    EXPECT_EQ(cents(summary["vencido"]), 3780);
    const auto statement = get("/clientes-v28/2/extrato?data_ini=&data_fim=");
    ASSERT_EQ(statement["linhas"].size(), 1u);
    EXPECT_EQ(cents(statement["resumo"]["vencido"]), 3780);
    const auto counted = get("/financeiro-v28/contas/quantidade?unidade_id=1&tipo=TODOS");
    EXPECT_EQ(counted["quantidade"], 1);
    EXPECT_EQ(counted["vencidas"], 1);
    const auto projected =
        get("/fluxo-v28?unidade_id=1&modo=PROJETADO&incluir_vencidos=true&data_ini=" + shopDate(0) + "&data_fim=" + shopDate(0));
    ASSERT_EQ(projected.size(), 1u) << projected.dump();
    EXPECT_EQ(projected[0]["data_fluxo"], shopDate(-3));
    EXPECT_EQ(projected[0]["descricao"], "Venda #" + std::to_string(sale) + " - Bruno Lima");
}

TEST_F(SalesFinanceTest, AShopThatBooksNoSalesInFinanceGetsNoReceivable) {
    exec("INSERT INTO configuracoes (chave, unidade_id, valor) VALUES ('venda_gera_financeiro', 1, 'NAO')");
    const auto online = sold(counterSale("PRAZO", kCoffee, 1, {{"cliente_id", kAna}}));
    const auto late = sellLate(counterSale("PRAZO", kCoffee, 1, {{"cliente_id", kAna}}));
    ASSERT_EQ(late.status, 201) << late.text;
    EXPECT_EQ(receivables(online), "");
    EXPECT_EQ(receivables(late.body.value("venda_id", std::int64_t{0})), "");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contas_financeiras"), 0);
}

TEST_F(SalesFinanceTest, AnOpenAccountWithoutADueDateIsNeverOverdue) {
    // Bruno owes 10,00 with no due date, 20,00 due yesterday and 5,00 due
    // today: only the 20,00 is overdue; 15,00 is not yet due.
    newAccount(accountBody("RECEITA", "Sem vencimento", 10, "", {{"cliente_id", kBruno}}));
    newAccount(accountBody("RECEITA", "Vencida ontem", 20, shopDate(-1), {{"cliente_id", kBruno}}));
    newAccount(accountBody("RECEITA", "Vence hoje", 5, shopDate(0), {{"cliente_id", kBruno}}));
    const auto statement = get("/clientes-v28/2/extrato?data_ini=&data_fim=")["resumo"];
    const auto summary = get("/financeiro-v28/resumo?unidade_id=1&tipo=RECEITA");
    for (const auto& [name, figures] : {std::pair{"statement", statement}, std::pair{"summary", summary}}) {
        EXPECT_EQ(cents(figures["aberto"]), 3500) << name;
        EXPECT_EQ(cents(figures["vencido"]), 2000) << name;
        EXPECT_EQ(cents(figures["a_vencer"]), 1500) << name;
    }
    EXPECT_EQ(get("/financeiro-v28/contas/quantidade?unidade_id=1&tipo=RECEITA")["vencidas"], 1);
}

TEST_F(SalesFinanceTest, TheMoneySalesTookIsIncomeByDayAndFormUnlessOnAccountOrUndone) {
    // Three days ago, offline: cash 18,90 and 37,80 (56,70 in two sales), a
    // card 27,90; today a PIX 18,90 and a sale on account (no money yet).
    const std::string then = shopDate(-3) + "T10:00:00Z";
    for (const auto& [form, product, quantity] :
         {std::tuple{"DINHEIRO", kCoffee, 1.0}, std::tuple{"DINHEIRO", kCoffee, 2.0}, std::tuple{"CARTAO", kRice, 1.0}}) {
        const auto late = sellLate(counterSale(form, product, quantity, {{"valor_recebido", 50}, {"feita_em", then}}));
        ASSERT_EQ(late.status, 201) << late.text;
    }
    sold(counterSale("PIX", kCoffee, 1));
    sold(counterSale("PRAZO", kCoffee, 1, {{"cliente_id", kAna}}));
    // An order paid in cash and then reopened took nothing.
    const auto shift = call("POST", "/caixa/abrir", token("admin"),
                            {{"unidade_id", 1}, {"caixa_terminal_id", 1}, {"valor_abertura", 0}});
    ASSERT_EQ(shift.status, 201) << shift.text;
    const auto order = call("POST", "/pedidos-venda", token("admin"),
                            {{"unidade_id", 1}, {"cliente_id", nullptr}, {"vendedor_id", nullptr},
                             {"forma_pagamento", "DINHEIRO"}, {"desconto", 0}, {"observacao", ""},
                             {"observacao_interna", ""},
                             {"itens", json::array({{{"produto_id", kRice}, {"quantidade", 1}, {"preco", 27.90},
                                                     {"desconto", 0}}})}});
    ASSERT_EQ(order.status, 201) << order.text;
    const std::string orderPath = "/pedidos-venda/" + order.body["id"].dump();
    ASSERT_EQ(call("POST", orderPath + "/finalizar", token("admin"), {{"deposito_id", 1}, {"caixa_terminal_id", 1}}).status,
              201);
    ASSERT_EQ(call("POST", orderPath + "/reabrir", token("admin")).status, 200);

    const auto flow = get("/fluxo-v28?unidade_id=1&modo=REALIZADO&data_ini=" + shopDate(-3) + "&data_fim=" + shopDate(0));
    const json expected = json::array({
        {{"data_fluxo", shopDate(-3)}, {"tipo", "RECEITA"}, {"descricao", "Vendas em dinheiro (2)"}, {"valor", 56.7}},
        {{"data_fluxo", shopDate(-3)}, {"tipo", "RECEITA"}, {"descricao", "Vendas no cartão (1)"}, {"valor", 27.9}},
        {{"data_fluxo", shopDate(0)}, {"tipo", "RECEITA"}, {"descricao", "Vendas no PIX (1)"}, {"valor", 18.9}},
    });
    EXPECT_EQ(flow, expected);
    // 56,70 + 27,90 + 18,90 = 103,50, in the overview's "Receitas pagas";
    // payables take none of it.
    EXPECT_EQ(cents(get("/financeiro-v28/resumo?unidade_id=1&tipo=RECEITA")["recebido_vendas"]), 10350);
    EXPECT_EQ(cents(get("/financeiro-v28/resumo?unidade_id=1&tipo=DESPESA")["recebido_vendas"]), 0);
    // The other store took nothing.
    EXPECT_EQ(get("/fluxo-v28?unidade_id=2&modo=REALIZADO&data_ini=" + shopDate(-3) + "&data_fim=" + shopDate(0)),
              json::array());
}

// Today at Loja Centro: a cash sale of 3 coffees (56,70), a sale on account
// to Ana of 2 coffees (37,80, due in 30 days), an order of 2 rice (55,80)
// finalised on account for Bruno in 3 instalments of 18,60 (due in 30, 60
// and 90 days) of which 10,00 of the first is settled, and a purchase of 10
// rice at 19,50 (195,00) paid in cash on the spot.
TEST_F(SalesFinanceTest, AHandMadeDayReadsTheSameOnEveryScreen) {
    sold(counterSale("DINHEIRO", kCoffee, 3, {{"valor_recebido", 60}}));
    const auto onAccount = sold(counterSale("PRAZO", kCoffee, 2, {{"cliente_id", kAna}}));
    const auto order = call("POST", "/pedidos-venda", token("admin"),
                            {{"unidade_id", 1}, {"cliente_id", kBruno}, {"vendedor_id", nullptr},
                             {"forma_pagamento", "PRAZO"}, {"parcelas", 3}, {"desconto", 0}, {"observacao", ""},
                             {"observacao_interna", ""},
                             {"itens", json::array({{{"produto_id", kRice}, {"quantidade", 2}, {"preco", 27.90},
                                                     {"desconto", 0}}})}});
    ASSERT_EQ(order.status, 201) << order.text;
    const auto finalised = call("POST", "/pedidos-venda/" + order.body["id"].dump() + "/finalizar", token("admin"),
                                {{"deposito_id", 1}});
    ASSERT_EQ(finalised.status, 201) << finalised.text;
    const auto orderSale = finalised.body.value("venda_id", std::int64_t{0});
    const auto purchase = call("POST", "/compras", token("gerente"),
                               {{"unidade_id", 1}, {"deposito_id", 1}, {"fornecedor_id", kDistribuidora},
                                {"documento", "NF 77"}, {"forma_pagamento", "DINHEIRO"}, {"desconto", 0},
                                {"itens", json::array({{{"produto_id", kRice}, {"quantidade", 10}, {"preco", 19.50},
                                                        {"desconto", 0}}})}});
    ASSERT_EQ(purchase.status, 201) << purchase.text;
    const auto firstInstalment = integer("SELECT MIN(id) FROM contas_financeiras WHERE origem_id = " +
                                         std::to_string(orderSale) + " AND origem = 'VENDA'");
    ASSERT_EQ(settlePart(firstInstalment, {{"principal", 10}}).status, 201);

    const std::string ana = "Venda #" + std::to_string(onAccount);
    const std::string bruno = "Venda #" + std::to_string(orderSale) + " (pedido #" + order.body["id"].dump() + ")";
    const std::string compra = "Compra #" + purchase.body["id"].dump();

    // "Contas a Receber": the four receivables, 83,60 open (37,80 + 55,80 -
    // 10,00), none overdue, 10,00 received.
    const auto receivable = get("/financeiro-v28/contas?unidade_id=1&tipo=RECEITA&status=TODOS&busca=");
    std::vector<std::string> listed;
    for (const auto& row : receivable) listed.push_back(row["descricao"].get<std::string>() + " " + row["saldo"].dump());
    EXPECT_EQ(listed, (std::vector<std::string>{ana + " 37.8", bruno + " 8.6", bruno + " 18.6", bruno + " 18.6"}));
    const auto income = get("/financeiro-v28/resumo?unidade_id=1&tipo=RECEITA");
    EXPECT_EQ(cents(income["aberto"]), 8360);
    EXPECT_EQ(cents(income["vencido"]), 0);
    EXPECT_EQ(cents(income["pago"]), 1000);
    // The overview: "Receitas pagas" 10,00 + 56,70 = 66,70, "Despesas pagas"
    // 195,00, "Saldo realizado" 66,70 - 195,00 = -128,30, "A pagar" 0.
    const auto spending = get("/financeiro-v28/resumo?unidade_id=1&tipo=DESPESA");
    EXPECT_EQ(cents(income["pago"]) + cents(income["recebido_vendas"]), 6670);
    EXPECT_EQ(cents(spending["pago"]), 19500);
    EXPECT_EQ(cents(spending["aberto"]), 0);

    // The clients' statements.
    const auto anas = get("/clientes-v28/1/extrato?data_ini=&data_fim=");
    EXPECT_EQ(anas["linhas"].size(), 1u);
    EXPECT_EQ(anas["resumo"], json({{"aberto", 37.8}, {"vencido", 0}, {"a_vencer", 37.8}, {"pago", 0}}));
    const auto brunos = get("/clientes-v28/2/extrato?data_ini=&data_fim=");
    EXPECT_EQ(brunos["linhas"].size(), 3u);
    EXPECT_EQ(brunos["resumo"], json({{"aberto", 45.8}, {"vencido", 0}, {"a_vencer", 45.8}, {"pago", 10}}));

    // The realised cash flow of today: the cash sale, then the day's
    // settlements in their order; in 66,70, out 195,00.
    const auto realised = get("/fluxo-v28?unidade_id=1&modo=REALIZADO&data_ini=" + shopDate(0) + "&data_fim=" + shopDate(0));
    const json expectedRealised = json::array({
        {{"data_fluxo", shopDate(0)}, {"tipo", "RECEITA"}, {"descricao", "Vendas em dinheiro (1)"}, {"valor", 56.7}},
        {{"data_fluxo", shopDate(0)}, {"tipo", "DESPESA"}, {"descricao", compra + " - Distribuidora Alimentos SP"},
         {"valor", 195}},
        {{"data_fluxo", shopDate(0)}, {"tipo", "RECEITA"}, {"descricao", bruno + " - Bruno Lima"}, {"valor", 10}},
    });
    EXPECT_EQ(realised, expectedRealised);
    // The projected cash flow of the next 90 days: 83,60 to come in.
    const auto projected = get("/fluxo-v28?unidade_id=1&modo=PROJETADO&data_ini=" + shopDate(0) + "&data_fim=" + shopDate(90));
    const json expectedProjected = json::array({
        {{"data_fluxo", shopDate(30)}, {"tipo", "RECEITA"}, {"descricao", ana + " - Ana Souza"}, {"valor", 37.8}},
        {{"data_fluxo", shopDate(30)}, {"tipo", "RECEITA"}, {"descricao", bruno + " - Bruno Lima"}, {"valor", 8.6}},
        {{"data_fluxo", shopDate(60)}, {"tipo", "RECEITA"}, {"descricao", bruno + " - Bruno Lima"}, {"valor", 18.6}},
        {{"data_fluxo", shopDate(90)}, {"tipo", "RECEITA"}, {"descricao", bruno + " - Bruno Lima"}, {"valor", 18.6}},
    });
    EXPECT_EQ(projected, expectedProjected);

    // Ana pays 5,00 of her sale, and the settlement is reversed the same day:
    // every figure above stands, and the realised cash flow shows the 5,00
    // in and the 5,00 back out.
    const auto anasAccount = integer("SELECT id FROM contas_financeiras WHERE origem = 'VENDA' AND origem_id = " +
                                     std::to_string(onAccount));
    const auto anaPays = settlePart(anasAccount, {{"principal", 5}});
    ASSERT_EQ(anaPays.status, 201) << anaPays.text;
    const auto reversal = call("POST", "/financeiro-v28/contas/" + std::to_string(anasAccount) + "/baixas/" +
                                           anaPays.body["id"].dump() + "/estornar",
                               token("financeiro"), {{"motivo", "Cheque devolvido"}});
    ASSERT_EQ(reversal.status, 200) << reversal.text;
    EXPECT_EQ(get("/financeiro-v28/resumo?unidade_id=1&tipo=RECEITA"), income);
    EXPECT_EQ(get("/clientes-v28/1/extrato?data_ini=&data_fim=")["resumo"], anas["resumo"]);
    EXPECT_EQ(get("/fluxo-v28?unidade_id=1&modo=PROJETADO&data_ini=" + shopDate(0) + "&data_fim=" + shopDate(90)),
              expectedProjected);
    json realisedWithReversal = expectedRealised;
    realisedWithReversal.push_back(
        {{"data_fluxo", shopDate(0)}, {"tipo", "RECEITA"}, {"descricao", ana + " - Ana Souza"}, {"valor", 5}});
    realisedWithReversal.push_back({{"data_fluxo", shopDate(0)},
                                    {"tipo", "RECEITA"},
                                    {"descricao", "Estorno: " + ana + " - Ana Souza"},
                                    {"valor", -5}});
    EXPECT_EQ(get("/fluxo-v28?unidade_id=1&modo=REALIZADO&data_ini=" + shopDate(0) + "&data_fim=" + shopDate(0)),
              realisedWithReversal);
}

TEST_F(SalesFinanceTest, AManySaleDayIsOneIncomeLineWithTheSettlementsBeyondAThousandEntries) {
    // 1.000 settlements of 1,00 yesterday and the day's cash sales (2 x
    // 18,90): 1.001 entries, so one line for the day's money in: 1.037,80
    // from 1.002 movements.
    const auto account = newAccount(accountBody("RECEITA", "Muitas baixas", 1000, shopDate(-1)));
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
         "INSERT INTO baixas_financeiras (conta_id, principal, valor_pago, pago_em) SELECT " +
         std::to_string(account) + ", 100, 100, '" + shopDate(-1) + "T12:00:00' FROM n");
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(sellLate(counterSale("DINHEIRO", kCoffee, 1, {{"valor_recebido", 18.90},
                                                                 {"feita_em", shopDate(-1) + "T09:00:00Z"}}))
                      .status,
                  201);
    const auto flow = get("/fluxo-v28?unidade_id=1&modo=REALIZADO&data_ini=" + shopDate(-1) + "&data_fim=" + shopDate(-1));
    ASSERT_EQ(flow.size(), 1u) << flow.dump();
    EXPECT_EQ(flow[0]["descricao"], "Recebimentos de " + shopDate(-1).substr(8, 2) + "/" + shopDate(-1).substr(5, 2) +
                                        " (1002)");
    EXPECT_EQ(cents(flow[0]["valor"]), 103780);
}

}  // namespace
}  // namespace mervana::service::testing
