// Clients and suppliers: what the contact form's body may hold, creating,
// editing, listing and searching (accents and case aside, documents by their
// digits), a repeated document refused within one list, the permissions of
// each list, a client's sales history within the user's units, and the
// activity log.

#include "service/tests/support/service_fixture.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo contacts: clients 1-8 (Ana Souza 123.456.789-09, Restaurante Sabor
// Caseiro 22.333.444/0001-81, ...), suppliers 9-12 (Distribuidora Alimentos
// SP 44.555.666/0001-81, ...). Sellers: 1 Marcos Oliveira, 2 Juliana Castro.
json contact(json extra = json::object()) {
    // A complete body that the service accepts as it is, so a test that changes one field knows
    // what caused a refusal. The CNPJ has valid check digits: the weighted sum of 112223330001 is
    // 102, 102 mod 11 is 3 and 11 - 3 gives 8; with that 8 appended the sum is 120, which leaves
    // 10 and gives 1, hence 81.
    json body = {{"nome", "Mercearia São João"},
                 {"tipo_pessoa", "JURIDICA"},
                 {"documento", "11.222.333/0001-81"},
                 {"rg_ie", "123.456.789.110"},
                 {"telefone", "(11) 3555-0101"},
                 {"telefone2", ""},
                 {"celular", "(11) 91234-5678"},
                 {"email", "compras@saojoao.com.br"},
                 {"cep", "01310-100"},
                 {"logradouro", "Av. Paulista"},
                 {"numero", "1000"},
                 {"complemento", "Loja 3"},
                 {"bairro", "Bela Vista"},
                 {"cidade", "São Paulo"},
                 {"uf", "SP"},
                 {"codigo_municipio", "3550308"},
                 {"limite_credito", 1500.5},
                 {"credito_ilimitado", false},
                 {"condicao_pagamento", "30/60"},
                 {"categoria_financeira", "Vendas a prazo"},
                 {"vendedor_id", 2},
                 {"observacao", "Entregar pela manhã"},
                 {"ativo", true}};
    // Merge patch semantics apply: a key in extra replaces the default, and a null value removes
    // the key instead of sending null. So {"vendedor_id", nullptr} yields a body with no
    // vendedor_id at all. extra must be an object, because any other value would replace the whole
    // body.
    body.merge_patch(extra);
    return body;
}

// Shared steps for the tests below. Each request carries the token of the user named in the call,
// so one test can act as several users; the manager is the default, and the tests about
// permissions, units and the log name others.
class ContactsTest : public ServiceTest {
protected:
    // list is the bare path segment, such as clientes-v28, and the slash is added here. The helper
    // checks nothing, so callers judge the status themselves, refusals included.
    Answer create(const char* list, const json& body, const std::string& user = "gerente") const {
        return call("POST", std::string("/") + list, token(user), body);
    }
    // Unlike create, this takes the whole target with its leading slash and any query string,
    // which must already be percent-encoded.
    Answer list(const std::string& target, const std::string& user = "gerente") const {
        return call("GET", target, token(user));
    }
    std::vector<std::string> names(const std::string& target, const std::string& user = "gerente") const {
        const auto answer = list(target, user);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns a vector.
        EXPECT_EQ(answer.status, 200) << target << ": " << answer.text;
        std::vector<std::string> out;
        // The answer's order and any duplicates are kept, so comparing the result with a vector
        // checks which contacts came back, how many times and in what order.
        for (const auto& c : answer.body) out.push_back(c["nome"]);
        return out;
    }
    // Clients and suppliers share the table contatos, told apart by the column tipo, so this count
    // covers both lists. A contact stored under the wrong kind would still change it.
    std::int64_t contacts() { return integer("SELECT COUNT(*) FROM contatos"); }
};

// Each case departs from the valid body only in what it tests; the CPF cases also switch to
// FISICA, as a company's document is checked as a CNPJ.
TEST_F(ContactsTest, EachInvalidFieldIsRefusedAndNothingIsStored) {
    // One character past the limit of 150.
    const std::string longName(151, 'n');
    // The repeated-digit CPF needs a rule of its own, because 111.111.111-11 satisfies the check
    // digit arithmetic: the first weighted sum is 54, which leaves 10 modulo 11 and gives 1, and
    // the second is 65, which also leaves 10 and gives 1. The credit limits sit one cent outside
    // each end of the range, at -0.01 and 1000000000.01.
    const struct {
        const char* name;
        json body;
        const char* detail;
    } refused[] = {
        {"no name", contact({{"nome", "   "}}), "Informe o nome."},
        {"name of 151 characters", contact({{"nome", longName}}), "O nome deve ter no máximo 150 caracteres."},
        {"unknown person kind", contact({{"tipo_pessoa", "J"}}), "Tipo de pessoa inválido: use FISICA ou JURIDICA."},
        {"CNPJ with a wrong check digit", contact({{"documento", "11.222.333/0001-82"}}),
         "CNPJ inválido: confira os dígitos."},
        {"a CPF for a company", contact({{"documento", "123.456.789-09"}}), "CNPJ inválido: confira os dígitos."},
        {"CPF with a wrong check digit", contact({{"tipo_pessoa", "FISICA"}, {"documento", "123.456.789-08"}}),
         "CPF inválido: confira os dígitos."},
        {"CPF of one repeated digit", contact({{"tipo_pessoa", "FISICA"}, {"documento", "111.111.111-11"}}),
         "CPF inválido: confira os dígitos."},
        {"unknown state", contact({{"uf", "XX"}}), "UF inválida: use a sigla de um estado, como SP."},
        {"state of three letters", contact({{"uf", "SPO"}}), "UF inválida: use a sigla de um estado, como SP."},
        {"IBGE code of eight digits", contact({{"codigo_municipio", "35503081"}}),
         "O código IBGE do município deve ter no máximo 7 dígitos, só números."},
        {"IBGE code with a hyphen", contact({{"codigo_municipio", "355-0308"}}),
         "O código IBGE do município deve ter no máximo 7 dígitos, só números."},
        {"e-mail without @", contact({{"email", "compras.saojoao.com.br"}}),
         "E-mail inválido: compras.saojoao.com.br."},
        {"e-mail without a domain", contact({{"email", "compras@saojoao"}}), "E-mail inválido: compras@saojoao."},
        {"negative credit limit", contact({{"limite_credito", -0.01}}), "O limite de crédito não pode ser negativo."},
        {"credit limit above the bound", contact({{"limite_credito", 1000000000.01}}),
         "O campo limite_credito deve ser de no máximo R$ 1.000.000.000,00."},
        {"credit limit as text", contact({{"limite_credito", "500"}}), "O campo limite_credito deve ser um número."},
        {"unlimited credit as a number", contact({{"credito_ilimitado", 1}}), ""},
        {"unknown payment term", contact({{"condicao_pagamento", "45 DIAS"}}),
         "Condição de pagamento inválida: use À VISTA, 7 DIAS, 15 DIAS, 30 DIAS, 30/60, PERSONALIZADO ou nenhuma."},
        {"unknown seller", contact({{"vendedor_id", 99}}), "Vendedor não encontrado."},
        {"note of 2001 characters", contact({{"observacao", std::string(2001, 'o')}}),
         "A observação deve ter no máximo 2000 caracteres."},
        {"city of 81 characters", contact({{"cidade", std::string(81, 'c')}}),
         "A cidade deve ter no máximo 80 caracteres."},
    };
    // Both counts are taken once before the loop and compared once after it, so a row stored by
    // any refused case shows up at the end, though not which case stored it.
    const auto before = contacts();
    const auto logLines = integer("SELECT COUNT(*) FROM registro_atividades");
    for (const auto& c : refused) {
        const auto answer = create("clientes-v28", c.body);
        EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.text;
        // An empty detail means that only the status is checked, as for the credit flag sent as a
        // number.
        if (*c.detail) {
            EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
        }
    }
    EXPECT_EQ(contacts(), before);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades"), logLines);
}

TEST_F(ContactsTest, ACreatedContactIsStoredWholeAndAnsweredAsTheListsShowIt) {
    // Three overrides show what the service does with the values: the state is sent in lower case
    // and must come back as SP, and the limit of 500 must be kept although credit is unlimited.
    const auto made = create("clientes-v28", contact({{"uf", "sp"}, {"credito_ilimitado", true}, {"limite_credito", 500}}));
    // ASSERT, because the id read next exists only in a successful answer.
    ASSERT_EQ(made.status, 201) << made.text;
    const auto id = made.body["id"].get<std::int64_t>();
    // Compared as a whole object, so a missing key, an extra key or a changed value fails the
    // test. A new field in the answer has to be added here. The key vendedor is not in the body
    // sent; it is the name that belongs to vendedor_id 2.
    const json expected = {{"id", id},
                           {"nome", "Mercearia São João"},
                           {"tipo_pessoa", "JURIDICA"},
                           {"documento", "11.222.333/0001-81"},
                           {"rg_ie", "123.456.789.110"},
                           {"telefone", "(11) 3555-0101"},
                           {"telefone2", ""},
                           {"celular", "(11) 91234-5678"},
                           {"email", "compras@saojoao.com.br"},
                           {"cep", "01310-100"},
                           {"logradouro", "Av. Paulista"},
                           {"numero", "1000"},
                           {"complemento", "Loja 3"},
                           {"bairro", "Bela Vista"},
                           {"cidade", "São Paulo"},
                           {"uf", "SP"},
                           {"codigo_municipio", "3550308"},
                           {"limite_credito", 500},
                           {"credito_ilimitado", true},
                           {"condicao_pagamento", "30/60"},
                           {"categoria_financeira", "Vendas a prazo"},
                           {"vendedor_id", 2},
                           {"vendedor", "Juliana Castro"},
                           {"observacao", "Entregar pela manhã"},
                           {"ativo", true}};
    EXPECT_EQ(made.body, expected);
    // Reads the row itself, since the answer does not show these forms: the kind taken from the
    // path, the document reduced to its 14 digits, and the limit in cents, where 500 becomes
    // 50000.
    EXPECT_EQ(text("SELECT tipo || '|' || documento_digitos || '|' || limite_credito FROM contatos WHERE id = " +
                   std::to_string(id)),
              "CLIENTE|11222333000181|50000");
    // The management list and the point of sale's plain list give the same record.
    const auto all = list("/clientes-v28?mostrar_inativos=true");
    // Read as the cashier, so this also shows that the plain list is open to that user.
    const auto plain = list("/clientes", "caixa");
    for (const auto* answer : {&all, &plain}) {
        const auto found = std::find_if(answer->body.begin(), answer->body.end(),
                                        [&](const json& c) { return c["id"] == id; });
        // Must stop the test here, as the next line dereferences the iterator.
        ASSERT_NE(found, answer->body.end());
        EXPECT_EQ(*found, expected);
    }

    // Without a seller, and a person without a document: the defaults.
    const auto bare = create("fornecedores-v28", {{"nome", "  Zeca Fretes  "}});
    // Only a name was sent, so every value checked below except the name is one the service filled
    // in.
    ASSERT_EQ(bare.status, 201) << bare.text;
    EXPECT_EQ(bare.body["nome"], "Zeca Fretes");
    EXPECT_EQ(bare.body["tipo_pessoa"], "FISICA");
    // No seller is null in vendedor_id but an empty string in vendedor, so a reader of the answer
    // has to handle both forms.
    EXPECT_EQ(bare.body["vendedor_id"], nullptr);
    EXPECT_EQ(bare.body["vendedor"], "");
    EXPECT_EQ(bare.body["limite_credito"], 0);
    EXPECT_EQ(bare.body["ativo"], true);
    // The body never says which kind of contact it is; the path alone decides. dump() on an
    // integer gives its plain digits, which can go straight into the SQL.
    EXPECT_EQ(text("SELECT tipo FROM contatos WHERE id = " + bare.body["id"].dump()), "FORNECEDOR");
}

TEST_F(ContactsTest, AnEditReplacesTheRecordAndStaysInItsList) {
    const auto made = create("fornecedores-v28", contact());
    ASSERT_EQ(made.status, 201) << made.text;
    const std::string path = "/fornecedores-v28/" + made.body["id"].dump();
    // A PUT replaces the record instead of merging into it. The null removes vendedor_id from the
    // body, and the seller 2 saved at creation is then expected to be gone. The document is the
    // contact's own, written without punctuation, and must not count as repeated.
    const auto edited = call("PUT", path, token("gerente"),
                             contact({{"nome", "Mercearia São João Ltda"}, {"ativo", false}, {"vendedor_id", nullptr},
                                      {"condicao_pagamento", ""}, {"documento", "11222333000181"}}));
    ASSERT_EQ(edited.status, 200) << edited.text;
    EXPECT_EQ(edited.body["nome"], "Mercearia São João Ltda");
    EXPECT_EQ(edited.body["ativo"], false);
    EXPECT_EQ(edited.body["vendedor"], "");
    EXPECT_EQ(edited.body["condicao_pagamento"], "");

    // Inactive: gone from the pickers, still in the screen's list.
    const auto listed = [&](const std::string& target, const std::string& user) {
        // names also expects status 200, so a count of zero cannot come from a refused request
        // unnoticed.
        const auto all = names(target, user);
        return std::count(all.begin(), all.end(), "Mercearia São João Ltda");
    };
    EXPECT_EQ(listed("/fornecedores", "gerente"), 0);
    // The stock keeper may read suppliers, and the inactive one is hidden when the query says
    // false.
    EXPECT_EQ(listed("/fornecedores-v28?mostrar_inativos=false", "estoquista"), 0);
    EXPECT_EQ(listed("/fornecedores-v28?mostrar_inativos=true", "gerente"), 1);

    // A supplier's id under the clients' path, and an unknown one, are not found.
    const struct {
        std::string target;
        const char* detail;
    } unknown[] = {{"/clientes-v28/" + made.body["id"].dump(), "Cliente não encontrado."},
                   {"/fornecedores-v28/999", "Fornecedor não encontrado."}};
    for (const auto& c : unknown) {
        // The body is valid, so the 404 comes from the id. It also carries the CNPJ that the
        // supplier above already holds, which means an unknown id under the suppliers' path must
        // answer 404 rather than the 409 of a repeated document.
        const auto answer = call("PUT", c.target, token("gerente"), contact());
        EXPECT_EQ(answer.status, 404) << c.target;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.target;
    }
}

TEST_F(ContactsTest, ARepeatedDocumentIsRefusedWithinOneListHoweverItIsWritten) {
    // Ana Souza (#1) holds 123.456.789-09 among the clients.
    const auto before = contacts();
    // All three reduce to the same eleven digits, 12345678909, and those digits are what must be
    // compared.
    const struct {
        const char* name;
        const char* documento;
    } repeats[] = {{"formatted as stored", "123.456.789-09"}, {"digits only", "12345678909"},
                   {"with blanks", " 123.456.789-09"}};
    for (const auto& c : repeats) {
        // FISICA is needed here: the default JURIDICA would refuse a CPF with 422 before showing
        // anything about repetition.
        const auto answer = create("clientes-v28", contact({{"tipo_pessoa", "FISICA"}, {"documento", c.documento}}));
        EXPECT_EQ(answer.status, 409) << c.name << ": " << answer.text;
        // The message names the contact that holds the document and its id, so the user can find
        // it.
        EXPECT_EQ(answer.body["detail"], "Já existe um cliente com este documento: Ana Souza (#1).") << c.name;
    }
    EXPECT_EQ(contacts(), before);

    // A supplier may carry a client's document: the lists are apart.
    const auto supplier = create("fornecedores-v28", contact({{"tipo_pessoa", "FISICA"}, {"documento", "12345678909"}}));
    ASSERT_EQ(supplier.status, 201) << supplier.text;
    // The same document written differently is now refused among the suppliers too, so the rule
    // holds in each list separately. The expected message uses the id just assigned, which is read
    // from the first answer.
    const auto again = create("fornecedores-v28", contact({{"tipo_pessoa", "FISICA"}, {"documento", "123.456.789-09"}}));
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body["detail"], "Já existe um fornecedor com este documento: Mercearia São João (#" +
                                        supplier.body["id"].dump() + ").");

    // Editing a contact keeps its own document; taking another's is refused.
    const auto ownEdit = call("PUT", "/clientes-v28/1", token("gerente"),
                              contact({{"nome", "Ana Souza"}, {"tipo_pessoa", "FISICA"}, {"documento", "12345678909"}}));
    // The check has to leave out the record being edited; otherwise no contact with a document
    // could be saved again.
    EXPECT_EQ(ownEdit.status, 200) << ownEdit.text;
    const auto taken = call("PUT", "/clientes-v28/2", token("gerente"),
                            contact({{"nome", "Bruno Lima"}, {"tipo_pessoa", "FISICA"}, {"documento", "123.456.789-09"}}));
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(taken.body["detail"], "Já existe um cliente com este documento: Ana Souza (#1).");
}

TEST_F(ContactsTest, TheSearchMatchesNameEmailCityPhoneAndDocumentWithoutAccents) {
    ASSERT_EQ(create("clientes-v28", contact({{"nome", "José Açougue"}, {"documento", ""}, {"email", "ze@carnes.com"},
                                               {"cidade", "Jundiaí"}, {"celular", "(11) 97777-0000"}}))
                  .status,
              201);
    // The term 22333444 is found only through the digits, since the stored form 22.333.444/0001-81
    // has points between them.
    const struct {
        const char* busca;
        std::vector<std::string> found;
    } searches[] = {
        {"acougue", {"José Açougue"}},
        {"JOSE", {"José Açougue"}},
        {"jundiai", {"José Açougue"}},
        {"carnes.com", {"José Açougue"}},
        {"97777-0000", {"José Açougue"}},
        {"12345678909", {"Ana Souza"}},           // document by its digits
        {"456.789", {"Ana Souza"}},
        {"22333444", {"Restaurante Sabor Caseiro"}},
        {"osasco", {"Carla Mendes"}},
        {"padaria", {"Padaria Pão Quente"}},
        {"100%", {}},                             // LIKE's own characters searched as typed
        {"nada parecido", {}},
    };
    for (const auto& s : searches) {
        std::string encoded;
        // unsigned char keeps the value within what std::isalnum accepts; a negative char would be
        // undefined behaviour.
        for (const unsigned char c : std::string(s.busca)) {
            // Room for the percent sign, two hex digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            // Letters and digits go as they are and every other byte is escaped, so "100%" is sent
            // as 100%25 and "nada parecido" as nada%20parecido. A bare percent sign would be read
            // as the start of an escape.
            encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
        }
        EXPECT_EQ(names("/clientes-v28?mostrar_inativos=true&busca=" + encoded), s.found) << s.busca;
    }
    // Suppliers are searched the same way, and clients never show among them.
    EXPECT_EQ(names("/fornecedores-v28?mostrar_inativos=true&busca=laticinios"),
              std::vector<std::string>{"Laticínios Serra Verde"});
    // The term matches a client's name, so an empty result shows that the search stays within
    // suppliers.
    EXPECT_EQ(names("/fornecedores-v28?mostrar_inativos=true&busca=ana"), std::vector<std::string>{});
}

TEST_F(ContactsTest, EachListAsksForItsOwnPermissions) {
    // The cases share one database and run in order, so the contact the cashier creates is there
    // for the cases after it.
    const struct {
        const char* user;
        const char* method;
        std::string target;
        int status;
    } cases[] = {
        {"financeiro", "POST", "/clientes-v28", 403},    // sees clients, may not register them
        {"financeiro", "PUT", "/clientes-v28/1", 403},
        {"financeiro", "POST", "/fornecedores-v28", 403},
        {"estoquista", "GET", "/clientes-v28", 403},     // no clients at all
        {"estoquista", "GET", "/clientes-v28/1/vendas", 403},
        {"caixa", "PUT", "/clientes-v28/1", 403},         // registers clients, edits none
        {"caixa", "GET", "/fornecedores-v28/9/compras", 403},
        {"caixa", "POST", "/clientes-v28", 201},
        {"financeiro", "GET", "/clientes-v28", 200},
        {"estoquista", "GET", "/fornecedores-v28?mostrar_inativos=true", 200},
        {"vendedor", "PUT", "/clientes-v28/1", 200},
    };
    for (const auto& c : cases) {
        // A valid body makes a 403 the result of the permission and not of the data. The empty
        // document lets the cashier's POST reach 201, as client 1's own CPF would be refused as
        // repeated. A GET passes a null body.
        const json body = std::string(c.method) == "GET"
                              ? json(nullptr)
                              : contact({{"nome", "Ana Souza"}, {"tipo_pessoa", "FISICA"}, {"documento", ""}});
        const auto answer = call(c.method, c.target, token(c.user), body);
        EXPECT_EQ(answer.status, c.status) << c.user << " " << c.method << " " << c.target << ": " << answer.text;
    }
}

TEST_F(ContactsTest, AClientsSalesAreListedNewestFirstWithinTheUsersUnits) {
    const auto made = create("clientes-v28", contact({{"documento", ""}}));
    ASSERT_EQ(made.status, 201);
    const std::string id = made.body["id"].dump();
    // Three sales of the client: two in Loja Centro, one in Loja Shopping.
    exec("INSERT INTO vendas (unidade_id, cliente_id, forma_pagamento, subtotal, total, status, vendido_em, "
         "registrada_em) VALUES "
         "(1, " + id + ", 'PIX', 1990, 1990, 'CONCLUIDA', '2026-03-01T10:00:00', '2026-03-01T10:00:00'), "
         "(2, " + id + ", 'PRAZO', 12345, 12345, 'CONCLUIDA', '2026-03-02T11:30:00', '2026-03-02T11:30:00'), "
         "(1, " + id + ", 'DINHEIRO', 500, 500, 'CANCELADA', '2026-03-03T09:15:00', '2026-03-03T09:15:00')");
    const auto rows = [&](const std::string& user) {
        const auto answer = list("/clientes-v28/" + id + "/vendas", user);
        EXPECT_EQ(answer.status, 200) << answer.text;
        json out = answer.body;
        // The sale ids are assigned by the database, so they are dropped before comparing. The
        // copy is needed because the answer is const.
        for (auto& r : out) r.erase("id");
        return out;
    };
    // The totals were inserted in cents and are answered in reais: 500 becomes 5, 12345 becomes
    // 123.45 and 1990 becomes 19.9. A cancelled sale stays in the history with its status.
    const json third = {{"vendido_em", "2026-03-03T09:15:00"}, {"total", 5}, {"forma_pagamento", "DINHEIRO"},
                        {"status", "CANCELADA"}, {"unidade", "Loja Centro"}};
    const json second = {{"vendido_em", "2026-03-02T11:30:00"}, {"total", 123.45}, {"forma_pagamento", "PRAZO"},
                         {"status", "CONCLUIDA"}, {"unidade", "Loja Shopping"}};
    const json first = {{"vendido_em", "2026-03-01T10:00:00"}, {"total", 19.9}, {"forma_pagamento", "PIX"},
                        {"status", "CONCLUIDA"}, {"unidade", "Loja Centro"}};
    // The rows were inserted oldest first, so the expected order is the reverse of insertion.
    EXPECT_EQ(rows("gerente"), json::array({third, second, first}));
    // The cashier reaches Loja Centro only.
    EXPECT_EQ(rows("caixa"), json::array({third, first}));

    // A contact without purchases gives an empty array with 200, while an id that is unknown or
    // belongs to the other list gives 404. Bodies are compared whole, so a 404 must hold the
    // detail and nothing else.
    const struct {
        std::string target;
        int status;
        json body;
    } others[] = {
        {"/clientes-v28/9/vendas", 404, {{"detail", "Cliente não encontrado."}}},  // a supplier
        {"/clientes-v28/999/vendas", 404, {{"detail", "Cliente não encontrado."}}},
        {"/fornecedores-v28/9/compras", 200, json::array()},  // the demo company has bought nothing
        {"/fornecedores-v28/1/compras", 404, {{"detail", "Fornecedor não encontrado."}}},
    };
    for (const auto& c : others) {
        const auto answer = list(c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        EXPECT_EQ(answer.body, c.body) << c.target;
    }
}

TEST_F(ContactsTest, EveryWriteLeavesOneLineInTheActivityLog) {
    // Done as the seller, while the supplier below is created as the manager, so the log must
    // record who made each write and not a fixed user.
    const auto made = create("clientes-v28", contact({{"documento", ""}}), "vendedor");
    ASSERT_EQ(made.status, 201);
    const std::string id = made.body["id"].dump();
    ASSERT_EQ(call("PUT", "/clientes-v28/" + id, token("vendedor"), contact({{"documento", ""}, {"nome", "Mercearia SJ"}}))
                  .status,
              200);
    const auto supplier = create("fornecedores-v28", contact({{"nome", "Atacado Norte"}, {"documento", ""}}));
    ASSERT_EQ(supplier.status, 201);
    // Filters by module as well as code, because the code is only a contact's id and another
    // module could log the same number.
    const auto lines = [&](const std::string& code, const std::string& module) {
        // The inner query puts the lines in order of id before they are joined with ' / ', so a
        // missing, doubled or misplaced line changes the text. COALESCE is needed because
        // concatenating a NULL unit would make the whole line NULL, and group_concat skips NULLs.
        return text("SELECT group_concat(line, ' / ') FROM (SELECT a.operacao || ': ' || a.descricao || ' por ' || "
                    "u.usuario || ' unidade ' || COALESCE(a.unidade_id, '-') AS line FROM registro_atividades a "
                    "JOIN usuarios u ON u.id = a.usuario_id WHERE a.modulo = '" + module + "' AND a.codigo = '" +
                    code + "' ORDER BY a.id)");
    };
    // Each line carries the name as it was saved by that write, so the second shows the new one.
    // The dash stands for no unit: these entries belong to none.
    EXPECT_EQ(lines(id, "Clientes"), "Cliente cadastrado: Cliente Mercearia São João cadastrado por vendedor unidade - / "
                                     "Cliente alterado: Cliente Mercearia SJ alterado por vendedor unidade -");
    EXPECT_EQ(lines(supplier.body["id"].dump(), "Fornecedores"),
              "Fornecedor cadastrado: Fornecedor Atacado Norte cadastrado por gerente unidade -");
}

}  // namespace
}  // namespace mervana::service::testing
