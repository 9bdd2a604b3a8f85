// Links to clients, suppliers and sellers that were deactivated: a new link
// to an inactive record is refused naming it, in every write that links;
// an edit keeps the link the record already had (changing something else
// must not force the user to unlink it), and may not move to another
// inactive record. A sale made offline keeps the client of its day.

#include "service/tests/support/service_fixture.hpp"

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo: clients 1 Ana Souza, 2 Bruno Lima, 5 Restaurante Sabor Caseiro;
// suppliers 9 Distribuidora Alimentos SP, 10 Laticínios Serra Verde; sellers
// 1 Marcos Oliveira, 2 Juliana Castro, 4 Patrícia Alves. Coffee (1) sells at
// 18,90.
constexpr int kAna = 1, kBruno = 2, kRestaurante = 5, kDistribuidora = 9, kLaticinios = 10;
// These ids have to match the demo data: the tests expect the records' names in messages and the
// ids as text, such as "5/1" for kRestaurante and kMarcos.
constexpr int kMarcos = 1, kJuliana = 2, kPatricia = 4;

// The explicit json::array keeps this a list holding one object, whatever nlohmann would deduce
// from the nested braces. Orders, quotes, goods entries and purchase orders share it as their
// items.
json coffee() { return json::array({{{"produto_id", 1}, {"quantidade", 1}, {"preco", 18.9}}}); }

// merge_patch lays extra over the defaults: a new key such as cliente_id is added, an existing one
// such as descricao is replaced, and a null would remove the key. The sibling builders below work
// the same way.
json receivable(json extra) {
    json body = {{"unidade_id", 1}, {"tipo", "RECEITA"}, {"descricao", "Venda"}, {"valor", 100},
                 {"vencimento", "2031-01-10"}};
    body.merge_patch(extra);
    return body;
}
// Goes to the same path and table as receivable(); tipo DESPESA is what makes it a bill, linked
// through fornecedor_id instead of cliente_id.
json payable(json extra) {
    json body = {{"unidade_id", 1}, {"tipo", "DESPESA"}, {"descricao", "Compra"}, {"valor", 100},
                 {"vencimento", "2031-01-10"}};
    body.merge_patch(extra);
    return body;
}
json product(json extra) {
    json body = {{"unidade_id", 1}, {"nome", "Granola"}, {"unidade", "UN"}, {"custo", 10}, {"preco", 20}};
    body.merge_patch(extra);
    return body;
}
// Serves both /pedidos-venda and /orcamentos, which accept the same fields here.
json order(json extra) {
    json body = {{"unidade_id", 1}, {"forma_pagamento", "DINHEIRO"}, {"itens", coffee()}};
    body.merge_patch(extra);
    return body;
}

class LinkedRecordsTest : public ServiceTest {
protected:
    // Writes straight to the database, so only ativo changes and records already linked to this
    // one keep their link. The table name is concatenated because SQL cannot bind an identifier;
    // callers pass literals.
    void deactivate(const char* table, int id) {
        exec(std::string("UPDATE ") + table + " SET ativo = 0 WHERE id = " + std::to_string(id));
    }
    // Creates a record through the API and returns its id. If creation fails the expectation is
    // recorded and, with no id in the answer, 0 comes back, so later steps run against a record
    // that does not exist.
    std::int64_t made(const std::string& path, const json& body, const std::string& user = "admin") {
        const auto answer = call("POST", path, token(user), body);
        EXPECT_EQ(answer.status, 201) << path << ": " << answer.text;
        return answer.body.value("id", std::int64_t{0});
    }
};

TEST_F(LinkedRecordsTest, ANewLinkToAnInactiveRecordIsRefusedNamingItAndStoresNothing) {
    deactivate("contatos", kAna);
    deactivate("contatos", kDistribuidora);
    deactivate("vendedores", kJuliana);
    // The wording names the role as well as the person or company, so a case also fails if the
    // service reports the wrong kind of link.
    const char* ana = "O cliente Ana Souza está inativo.";
    const char* distribuidora = "O fornecedor Distribuidora Alimentos SP está inativo.";
    const char* juliana = "O vendedor Juliana Castro está inativo.";
    // One row for each write that links: the path and body to post, the exact refusal expected,
    // and the table that must not grow. Clients and suppliers share contatos. To cover a new
    // write, add a row whose body is otherwise acceptable, so that the inactive link is the only
    // reason for refusal.
    const struct {
        const char* name;
        const char* path;
        json body;
        const char* detail;
        const char* table;
    } cases[] = {
        {"receivable", "/financeiro-v28/contas", receivable({{"cliente_id", kAna}}), ana, "contas_financeiras"},
        {"payable", "/financeiro-v28/contas", payable({{"fornecedor_id", kDistribuidora}}), distribuidora,
         "contas_financeiras"},
        {"product's main supplier", "/produtos-v28", product({{"fornecedor_principal_id", kDistribuidora}}),
         distribuidora, "produtos"},
        {"client's seller", "/clientes-v28", {{"nome", "Mercearia Sol"}, {"vendedor_id", kJuliana}}, juliana,
         "contatos"},
        {"supplier's seller", "/fornecedores-v28", {{"nome", "Atacado Sol"}, {"vendedor_id", kJuliana}}, juliana,
         "contatos"},
        {"order's client", "/pedidos-venda", order({{"cliente_id", kAna}}), ana, "pedidos_venda"},
        {"order's seller", "/pedidos-venda", order({{"vendedor_id", kJuliana}}), juliana, "pedidos_venda"},
        {"quote's client", "/orcamentos", order({{"cliente_id", kAna}}), ana, "orcamentos"},
        {"sale's client", "/vendas", {{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"cliente_id", kAna},
                                      {"itens", {{{"produto_id", 1}, {"quantidade", 1}}}}}, ana, "vendas"},
        {"goods entry's supplier", "/compras",
         {{"unidade_id", 1}, {"deposito_id", 1}, {"fornecedor_id", kDistribuidora}, {"forma_pagamento", "PIX"},
          {"itens", coffee()}}, distribuidora, "compras"},
        {"purchase order's supplier", "/pedidos-compra",
         {{"unidade_id", 1}, {"fornecedor_id", kDistribuidora}, {"itens", coffee()}}, distribuidora,
         "pedidos_compra"},
    };
    for (const auto& c : cases) {
        const std::string count = std::string("SELECT COUNT(*) FROM ") + c.table;
        // Counted afresh for each case, so the demo rows already in the table, and tables used by
        // several cases, do not matter.
        const auto before = integer(count);
        const auto answer = call("POST", c.path, token("admin"), c.body);
        // EXPECT rather than ASSERT lets the remaining cases run after a failure; the case's name
        // tells them apart.
        EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body.value("detail", ""), c.detail) << c.name;
        EXPECT_EQ(integer(count), before) << c.name;
    }
}

TEST_F(LinkedRecordsTest, AnEditKeepsTheLinkItHadButMayNotMoveToAnotherInactiveOne) {
    // All five records are created while their contacts and sellers are still active. Deactivating
    // first would make these very links be refused, as the test above shows.
    const auto account = made("/financeiro-v28/contas", receivable({{"cliente_id", kBruno}}), "financeiro");
    const auto bill = made("/financeiro-v28/contas", payable({{"fornecedor_id", kLaticinios}}), "financeiro");
    const auto granola = made("/produtos-v28", product({{"fornecedor_principal_id", kLaticinios}}));
    const auto client = made("/clientes-v28", {{"nome", "Mercearia Sol"}, {"vendedor_id", kPatricia}});
    const auto written = made("/pedidos-venda", order({{"cliente_id", kRestaurante}, {"vendedor_id", kMarcos}}));
    // Covers both the records already linked and the ones the edits try to move to, so the only
    // difference between a saved and a refused edit is whether the link changes.
    for (const int id : {kAna, kBruno, kRestaurante, kDistribuidora, kLaticinios}) deactivate("contatos", id);
    for (const int id : {kMarcos, kJuliana, kPatricia}) deactivate("vendedores", id);

    const auto path = [](const char* base, std::int64_t id) { return std::string(base) + std::to_string(id); };
    // Each row sends a full body, link included, to a record made above. For a refused edit,
    // stored is the original link: the account that tries to move to client 1 must still read back
    // "2". Orders have two links, joined by the query as client/seller, hence "5/1".
    const struct {
        const char* name;
        std::string path;
        json body;
        const char* detail;  // empty: saved
        std::string stored;  // the link read back, "id" or "id/id"
        std::string query;
    } cases[] = {
        {"account, same client", path("/financeiro-v28/contas/", account),
         receivable({{"cliente_id", kBruno}, {"descricao", "Venda a prazo"}}), "", "2",
         "SELECT cliente_id FROM contas_financeiras WHERE id = " + std::to_string(account)},
        {"account, another inactive client", path("/financeiro-v28/contas/", account),
         receivable({{"cliente_id", kAna}}), "O cliente Ana Souza está inativo.", "2",
         "SELECT cliente_id FROM contas_financeiras WHERE id = " + std::to_string(account)},
        {"bill, same supplier", path("/financeiro-v28/contas/", bill), payable({{"fornecedor_id", kLaticinios}}), "",
         "10", "SELECT fornecedor_id FROM contas_financeiras WHERE id = " + std::to_string(bill)},
        {"product, same main supplier", path("/produtos-v28/", granola),
         product({{"fornecedor_principal_id", kLaticinios}, {"preco", 21}}), "", "10",
         "SELECT fornecedor_principal_id FROM produtos WHERE id = " + std::to_string(granola)},
        {"product, another inactive supplier", path("/produtos-v28/", granola),
         product({{"fornecedor_principal_id", kDistribuidora}}),
         "O fornecedor Distribuidora Alimentos SP está inativo.", "10",
         "SELECT fornecedor_principal_id FROM produtos WHERE id = " + std::to_string(granola)},
        {"client, same seller", path("/clientes-v28/", client),
         {{"nome", "Mercearia Sol Ltda"}, {"vendedor_id", kPatricia}}, "", "4",
         "SELECT vendedor_id FROM contatos WHERE id = " + std::to_string(client)},
        {"client, another inactive seller", path("/clientes-v28/", client),
         {{"nome", "Mercearia Sol"}, {"vendedor_id", kJuliana}}, "O vendedor Juliana Castro está inativo.", "4",
         "SELECT vendedor_id FROM contatos WHERE id = " + std::to_string(client)},
        {"order, same client and seller", path("/pedidos-venda/", written),
         order({{"cliente_id", kRestaurante}, {"vendedor_id", kMarcos}, {"observacao", "Editado"}}), "", "5/1",
         "SELECT cliente_id || '/' || vendedor_id FROM pedidos_venda WHERE id = " + std::to_string(written)},
        {"order, another inactive client", path("/pedidos-venda/", written),
         order({{"cliente_id", kAna}, {"vendedor_id", kMarcos}}), "O cliente Ana Souza está inativo.", "5/1",
         "SELECT cliente_id || '/' || vendedor_id FROM pedidos_venda WHERE id = " + std::to_string(written)},
        {"order, another inactive seller", path("/pedidos-venda/", written),
         order({{"cliente_id", kRestaurante}, {"vendedor_id", kJuliana}}), "O vendedor Juliana Castro está inativo.",
         "5/1", "SELECT cliente_id || '/' || vendedor_id FROM pedidos_venda WHERE id = " + std::to_string(written)},
    };
    // Order matters: cases on the same record run one after the other, and each refused edit of
    // the account or the client comes after a saved one whose changes are checked at the end.
    for (const auto& c : cases) {
        const auto answer = call("PUT", c.path, token("admin"), c.body);
        // Tests the first character: an empty detail starts with the terminating zero and means
        // the edit should be saved.
        if (*c.detail) {
            EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.text;
            EXPECT_EQ(answer.body.value("detail", ""), c.detail) << c.name;
        } else {
            EXPECT_EQ(answer.status, 200) << c.name << ": " << answer.text;
        }
        // Read from the database in both branches, so a refusal that still moved the link would be
        // caught, and so would a saved edit that dropped it.
        EXPECT_EQ(text(c.query), c.stored) << c.name;
    }
    // The saved edits took their other changes.
    EXPECT_EQ(text("SELECT descricao FROM contas_financeiras WHERE id = " + std::to_string(account)), "Venda a prazo");
    // The refused edit that followed carried the plain "Mercearia Sol", so finding "Ltda" here
    // proves both that the first edit was saved and that the second wrote nothing. The account's
    // "Venda a prazo" works the same way against the default "Venda".
    EXPECT_EQ(text("SELECT nome FROM contatos WHERE id = " + std::to_string(client)), "Mercearia Sol Ltda");
}

TEST_F(LinkedRecordsTest, ASaleMadeOfflineKeepsTheClientOfItsDay) {
    deactivate("contatos", kAna);
    // The same body posted to /vendas is refused with 422 in the first test; only the late route
    // accepts the inactive client.
    const auto late = sellLate({{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"cliente_id", kAna},
                                {"itens", {{{"produto_id", 1}, {"quantidade", 1}}}}});
    // ASSERT stops here on failure, because the next line needs venda_id from the answer.
    ASSERT_EQ(late.status, 201) << late.text;
    // dump() turns the numeric id into its digits, ready to be appended to the query.
    EXPECT_EQ(integer("SELECT cliente_id FROM vendas WHERE id = " + late.body["venda_id"].dump()), kAna);
}

}  // namespace
}  // namespace mervana::service::testing
