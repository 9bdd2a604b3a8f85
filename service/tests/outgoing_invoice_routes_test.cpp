// The outgoing invoices' routes short of transmission: an order's preflight,
// the homologation candidate, the list and its files, a counter sale's
// order, and an order or sale that an invoice keeps from being undone.

#include "service/tests/support/invoice_fixture.hpp"

#include <gtest/gtest.h>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

class OutgoingInvoiceRoutes : public InvoiceTest {
protected:
    Answer preflight(std::int64_t order, const std::string& user = "admin") const {
        return call("GET", "/fiscal/pedidos/" + std::to_string(order) + "/preflight", token(user));
    }
    // A note as the transmission keeps it.
    std::int64_t note(std::int64_t order, const std::string& status, int number, const std::string& at,
                      const std::string& xml = "<NFe/>") {
        exec("INSERT INTO notas_saida (pedido_id, modelo, serie, numero, ambiente, chave_acesso, status, protocolo, xml, "
             "valor, criado_em) VALUES (" + std::to_string(order) + ", 55, 1, " + std::to_string(number) +
             ", 'HOMOLOGACAO', '3526121122233300018155001000000001187654321', '" + status + "', '135260000000001', '" +
             xml + "', 6300, '" + at + "')");
        return integer("SELECT MAX(id) FROM notas_saida");
    }
};

TEST_F(OutgoingInvoiceRoutes, PreflightSaysWhetherAndWithWhichNumber) {
    prepareEmitter(1);
    exec("UPDATE fiscal_config SET proximo_numero = 42, serie = 3");
    const auto order = finalisedOrder();
    const auto ready = preflight(order);
    ASSERT_EQ(ready.status, 200) << ready.text;
    EXPECT_EQ(ready.body, (json{{"ok", true}, {"erros", json::array()}, {"proximo_numero", 42}, {"serie", 3}}));

    exec("UPDATE produtos SET ncm = '' WHERE id = 1");
    exec("UPDATE fiscal_config SET habilitado = 0");
    const auto blocked = preflight(order);
    EXPECT_EQ(blocked.body["ok"], false);
    EXPECT_EQ(blocked.body["erros"],
              json::array({"O módulo fiscal está desligado: ligue-o na configuração fiscal.",
                           "O produto " + text("SELECT nome FROM produtos WHERE id = 1") + " está sem NCM (8 dígitos)."}));
    // Asking never consumes a number.
    EXPECT_EQ(integer("SELECT proximo_numero FROM fiscal_config"), 42);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM notas_saida"), 0);

    EXPECT_EQ(preflight(999999).status, 404);
    EXPECT_EQ(preflight(order, "gerente").status, 403);
}

TEST_F(OutgoingInvoiceRoutes, TheHomologationCandidateIsTheNewestOrderThatBuilds) {
    prepareEmitter(1);
    const auto none = call("GET", "/fiscal/homologacao/candidato", token("admin"));
    ASSERT_EQ(none.status, 200) << none.text;
    EXPECT_EQ(none.body["pronto"], false);
    EXPECT_EQ(none.body["motivo"], "Não há pedido finalizado sem NF-e para o teste.");

    const auto older = finalisedOrder();
    const auto newer = finalisedOrder();
    auto ready = call("GET", "/fiscal/homologacao/candidato", token("admin")).body;
    EXPECT_EQ(ready["pronto"], true);
    EXPECT_EQ(ready["pedido_id"], newer);
    EXPECT_EQ(ready["numero"], 1);
    EXPECT_EQ(ready["serie"], 1);
    EXPECT_EQ(ready["valor"], 63.0);

    // The newest one has an invoice: the older one is proposed.
    note(newer, "AUTORIZADA", 1, "2026-12-18T10:00:00");
    EXPECT_EQ(call("GET", "/fiscal/homologacao/candidato", token("admin")).body["pedido_id"], older);

    // Nothing builds: the newest order's reasons are told.
    exec("UPDATE fiscal_config SET inscricao_estadual = ''");
    const auto blocked = call("GET", "/fiscal/homologacao/candidato", token("admin")).body;
    EXPECT_EQ(blocked["pronto"], false);
    EXPECT_EQ(blocked["motivo"], "O pedido mais recente (#" + std::to_string(older) +
                                     ") ainda não pode ser emitido: A inscrição estadual do emitente não foi informada "
                                     "na configuração fiscal.");
    EXPECT_EQ(call("GET", "/fiscal/homologacao/candidato", token("caixa")).status, 403);
}

TEST_F(OutgoingInvoiceRoutes, TheListIsNewestFirstAndItsFilesFollowTheStatus) {
    prepareEmitter(1);
    const auto order = finalisedOrder();
    const auto rejected = note(order, "REJEITADA", 1, "2026-12-18T09:00:00", "<NFe>rejeitada</NFe>");
    const auto authorised = note(order, "AUTORIZADA", 1, "2026-12-18T10:00:00", "<nfeProc>ok</nfeProc>");
    const auto list = call("GET", "/fiscal/notas", token("admin"));
    ASSERT_EQ(list.status, 200) << list.text;
    ASSERT_EQ(list.body.size(), 2u);
    EXPECT_EQ(list.body[0]["id"], authorised);
    EXPECT_EQ(list.body[0]["status"], "AUTORIZADA");
    EXPECT_EQ(list.body[0]["pedido_id"], order);
    EXPECT_EQ(list.body[0]["numero"], 1);
    EXPECT_EQ(list.body[0]["serie"], 1);
    EXPECT_EQ(list.body[0]["ambiente"], "HOMOLOGACAO");
    EXPECT_EQ(list.body[0]["protocolo"], "135260000000001");
    EXPECT_EQ(list.body[0]["chave_acesso"], "3526121122233300018155001000000001187654321");
    EXPECT_EQ(list.body[0]["criado_em"], "2026-12-18T10:00:00");
    EXPECT_EQ(list.body[0]["valor"], 63.0);
    EXPECT_EQ(list.body[1]["id"], rejected);
    EXPECT_EQ(call("GET", "/fiscal/notas?limite=1", token("admin")).body.size(), 1u);

    // A file, not JSON: read straight from the router.
    const auto xml = router_.dispatch(http::Request{"GET", "/fiscal/notas/" + std::to_string(rejected) + "/xml",
                                                    {{"Host", kServiceHost}, {"Authorization", "Bearer " + token("admin")}},
                                                    ""},
                                      *db_, config_);
    EXPECT_EQ(xml.status, 200);
    EXPECT_EQ(xml.body, "<NFe>rejeitada</NFe>");
    EXPECT_EQ(http::firstValue(xml.headers, "Content-Type").value_or(""), "application/xml");
    EXPECT_EQ(http::firstValue(xml.headers, "Content-Disposition").value_or(""),
              "attachment; filename=\"NFe-" + std::to_string(rejected) + ".xml\"");
    const auto danfe = call("GET", "/fiscal/notas/" + std::to_string(rejected) + "/danfe.pdf", token("admin"));
    EXPECT_EQ(danfe.status, 409);
    EXPECT_EQ(danfe.body.value("detail", ""), "O DANFE só é gerado para nota autorizada (esta está REJEITADA).");
    EXPECT_EQ(call("GET", "/fiscal/notas/999999/xml", token("admin")).status, 404);
    EXPECT_EQ(call("GET", "/fiscal/notas", token("gerente")).status, 403);
}

TEST_F(OutgoingInvoiceRoutes, AnOrderOrSaleWithAStandingInvoiceIsNotReopened) {
    prepareEmitter(1);
    for (const char* status : {"AUTORIZADA", "PENDENTE"}) {
        const auto order = finalisedOrder();
        const auto id = note(order, status, static_cast<int>(order), "2026-12-18T10:00:00");
        const auto refused = reopen(order);
        EXPECT_EQ(refused.status, 409) << status;
        EXPECT_EQ(refused.body.value("detail", ""),
                  "O pedido #" + std::to_string(order) + " tem NF-e autorizada e não pode ser reaberto.")
            << status;
        EXPECT_EQ(orderStatus(order).substr(0, 10), "FINALIZADO");
        // Once the invoice is cancelled, the order may be reopened.
        exec("UPDATE notas_saida SET status = 'CANCELADA' WHERE id = " + std::to_string(id));
        EXPECT_EQ(reopen(order).status, 200) << status;
    }
}

TEST_F(OutgoingInvoiceRoutes, ACounterSaleGetsOneOrderStandingForIt) {
    prepareEmitter(1);
    openShift();
    const auto sale = call("POST", "/vendas", token("admin"),
                           {{"unidade_id", 1},
                            {"forma_pagamento", "PIX"},
                            {"caixa_terminal_id", 1},
                            {"cliente_id", client("Ana Souza")},
                            {"client_operation_id", "venda-nfe-1"},
                            {"itens", json::array({{{"produto_id", kCoffee}, {"quantidade", 2}},
                                                   {{"produto_id", kRice}, {"quantidade", 1}}})}});
    ASSERT_EQ(sale.status, 201) << sale.text;
    const std::int64_t saleId = sale.body["venda_id"];
    // A discount given at the counter: 0,80 off the 65,70.
    exec("UPDATE vendas SET desconto = 80, total = 6490 WHERE id = " + std::to_string(saleId));
    const auto stockBefore = stock(kCoffee, 1);
    const auto movesBefore = integer("SELECT COUNT(*) FROM movimentos_estoque");
    const auto accountsBefore = integer("SELECT COUNT(*) FROM contas_financeiras");

    const std::string path = "/fiscal/vendas/" + std::to_string(saleId) + "/preparar-pedido";
    const auto first = call("POST", path, token("admin"));
    ASSERT_EQ(first.status, 201) << first.text;
    const std::int64_t order = first.body["pedido_id"];
    const auto again = call("POST", path, token("admin"));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body["pedido_id"], order);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pedidos_venda WHERE venda_id = " + std::to_string(saleId)), 1);

    // 2 x 18,90 + 27,90 = 65,70, less 0,80: 64,90.
    EXPECT_EQ(text("SELECT status || '|' || subtotal || '|' || desconto || '|' || total || '|' || forma_pagamento || '|' "
                   "|| cliente_id FROM pedidos_venda WHERE id = " + std::to_string(order)),
              "FINALIZADO|6570|80|6490|PIX|" + std::to_string(client("Ana Souza")));
    EXPECT_EQ(text("SELECT group_concat(produto_id || 'x' || quantidade || '@' || preco || '=' || total, ';') FROM "
                   "(SELECT * FROM pedido_venda_itens WHERE pedido_id = " + std::to_string(order) + " ORDER BY id)"),
              "1x2000@189000=3780;3x1000@279000=2790");
    // Nothing of the sale is booked twice.
    EXPECT_EQ(stock(kCoffee, 1), stockBefore);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM movimentos_estoque"), movesBefore);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contas_financeiras"), accountsBefore);

    // The order builds: its invoice's total is the sale's.
    const auto ready = preflight(order);
    EXPECT_EQ(ready.body["ok"], true) << ready.text;

    EXPECT_EQ(call("POST", "/fiscal/vendas/999999/preparar-pedido", token("admin")).status, 404);
    EXPECT_EQ(call("POST", path, token("gerente")).status, 403);
}

}  // namespace
}  // namespace mervana::service::testing
