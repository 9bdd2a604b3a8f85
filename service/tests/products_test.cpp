// The product screen's requests: what the record refuses, what creating,
// editing and deactivating do to the catalogue and to stock, the filters of
// the management list, unit scope and permissions.

#include "service/tests/support/service_fixture.hpp"

#include <map>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo data: coffee (1) is P0001 with barcode 7891000000001 and 40 + 53
// units in Loja Centro (unit 1, deposits 1 and 2); home delivery (50) is a
// service; sugar (2) is P0002. The estoquista works in Loja Shopping (unit 2, deposits 3 and 4) only.
constexpr int kCoffee = 1, kSugar = 2;

// A record as the product form sends it on create, every key present.
json formRecord(json changes = json::object()) {
    // Valid as it stands, so a test that changes one field knows what caused a refusal. The
    // barcode is sent twice, in codigo_barras and gtin_ean, as one number; tests about conflicts
    // or missing codes have to deal with both.
    json body = {{"unidade_id", 1}, {"tipo_cadastro", "PRODUTO"}, {"codigo", "NOVO-1"},
                 {"codigo_barras", "7899999000011"}, {"nome", "Granola artesanal 800 g"}, {"marca", "Serra"},
                 {"categoria", "Mercearia"}, {"unidade", "UN"}, {"custo", 12.4}, {"preco", 21.9},
                 {"gtin_ean", "7899999000011"}, {"condicao", "NOVO"}, {"peso_liquido", 0.8}, {"peso_bruto", 0.85},
                 {"largura", 15}, {"altura", 25}, {"profundidade", 6}, {"descricao_curta", "Aveia, mel e castanhas"},
                 {"imagem_path", ""}, {"estoque_minimo", 5}, {"estoque_maximo", 60}, {"localizacao", "Corredor 3"},
                 {"estoque_inicial", 0}, {"fornecedor_principal_id", nullptr}, {"descricao_fornecedor", ""},
                 {"codigo_fornecedor", ""}, {"origem_fiscal", "0"}, {"ncm", "19042000"}, {"cest", "1702100"},
                 {"ind_escala", "S"}, {"csosn", "102"}, {"cst_icms", ""}, {"cst_pis", "49"}, {"cst_cofins", "49"},
                 {"cfop_interno", "5102"}, {"cfop_interestadual", "6102"}, {"aliquota_icms", 18},
                 {"aliquota_pis", 0.65}, {"aliquota_cofins", 3}, {"observacao", ""}, {"ativo", true}};
    // merge_patch removes a key whose change is null, so {"nome", nullptr} sends a record without
    // a name and not one with a null name. The null supplier in the base record is not touched by
    // this and is sent as null.
    body.merge_patch(changes);
    return body;
}

// The helpers act as gerente unless told otherwise, and create, edit and setActive return the
// whole answer so that refusals can be checked as well.
class ProductsTest : public ServiceTest {
protected:
    Answer create(const json& body, const std::string& user = "gerente") const {
        return call("POST", "/produtos-v28", token(user), body);
    }
    Answer edit(std::int64_t id, const json& body, const std::string& user = "gerente") const {
        return call("PUT", "/produtos-v28/" + std::to_string(id), token(user), body);
    }
    Answer setActive(std::int64_t id, bool active, const std::string& user = "gerente") const {
        return call("POST", "/produtos/" + std::to_string(id) + "/status", token(user), json{{"ativo", active}});
    }
    // The product as a list answers it; null when it is not listed.
    json listed(const std::string& target, std::int64_t id, const std::string& user = "gerente") const {
        const auto answer = call("GET", target, token(user));
        // Recorded and not asserted, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(answer.status, 200) << answer.text;
        for (const auto& p : answer.body)
            if (p["id"] == id) return p;
        return nullptr;
    }
    // Gives the ids in the order of the list. It does not check the status, so it suits requests
    // that are expected to succeed.
    std::vector<std::int64_t> ids(const std::string& target) const {
        std::vector<std::int64_t> out;
        for (const auto& p : call("GET", target, token("gerente")).body) out.push_back(p["id"]);
        return out;
    }
};

TEST_F(ProductsTest, TheRecordIsRefusedForEachInvalidFieldAndNothingIsWritten) {
    // One character over the limit of 120, to test the bound itself.
    const std::string name121(121, 'a');
    std::string accented80;
    // In UTF-8 "é" takes two bytes, so this is 80 characters in 160 bytes. The category case adds
    // one more to reach 81 characters, one over the limit.
    for (int i = 0; i < 80; ++i) accented80 += "é";
    // Each case starts from the valid record and changes just what its refusal needs. The barcode
    // case empties gtin_ean, and the GTIN case empties codigo_barras, so that one field alone
    // conflicts and the message can name it. The GTIN case also shows that a code is compared with
    // the other kind of code of other products. Invalid values are 422, codes already in use are
    // 409.
    const struct {
        const char* name;
        json changes;
        int status;
        const char* detail;
    } refused[] = {
        {"no name", {{"nome", nullptr}}, 422, "Informe o nome do produto/serviço."},
        {"name of spaces", {{"nome", "   "}}, 422, "Informe o nome do produto/serviço."},
        {"name of 121 characters", {{"nome", name121}}, 422, "O nome deve ter no máximo 120 caracteres."},
        {"unknown type", {{"tipo_cadastro", "KIT"}}, 422, "Tipo de cadastro inválido: use PRODUTO ou SERVICO."},
        {"type in lower case", {{"tipo_cadastro", "servico"}}, 422, "Tipo de cadastro inválido: use PRODUTO ou SERVICO."},
        {"unknown unit of measure", {{"unidade", "DZ"}}, 422,
         "Unidade de medida inválida: use UN, CX, PC, KG, G, L, ML, M, PAR ou KIT."},
        {"unknown condition", {{"condicao", "SEMINOVO"}}, 422, "Condição inválida: use NOVO, USADO ou RECONDICIONADO."},
        {"negative cost", {{"custo", -0.01}}, 422, "O custo não pode ser negativo."},
        {"negative price", {{"preco", -5}}, 422, "O preço não pode ser negativo."},
        {"price above the bound", {{"preco", 1000000000.01}}, 422,
         "O campo preco deve ser de no máximo R$ 1.000.000.000,00."},
        {"price as text", {{"preco", "21,90"}}, 422, "O campo preco deve ser um número."},
        {"negative weight", {{"peso_bruto", -1}}, 422, "O peso bruto não pode ser negativo."},
        {"width above the bound", {{"largura", 1000001}}, 422, "O campo largura deve ser de no máximo 1.000.000."},
        {"negative minimum", {{"estoque_minimo", -1}}, 422, "O estoque mínimo não pode ser negativo."},
        {"opening above a million", {{"estoque_inicial", 1000000.001}}, 422,
         "O campo estoque_inicial deve ser de no máximo 1.000.000."},
        {"negative opening", {{"estoque_inicial", -3}}, 422, "O estoque inicial não pode ser negativo."},
        {"maximum below minimum", {{"estoque_minimo", 10}, {"estoque_maximo", 9}}, 422,
         "O estoque máximo não pode ser menor que o estoque mínimo."},
        {"NCM of 7 digits", {{"ncm", "1904200"}}, 422, "O NCM deve ter 8 dígitos."},
        {"NCM with dots", {{"ncm", "1904.20.00"}}, 422, "O NCM deve ter 8 dígitos."},
        {"CEST of 8 digits", {{"cest", "17021000"}}, 422, "O CEST deve ter 7 dígitos."},
        {"CFOP with a letter", {{"cfop_interno", "51O2"}}, 422, "O CFOP dentro do estado deve ter 4 dígitos."},
        {"interstate CFOP of 3 digits", {{"cfop_interestadual", "610"}}, 422, "O CFOP interestadual deve ter 4 dígitos."},
        {"origin 9", {{"origem_fiscal", "9"}}, 422, "A origem da mercadoria deve ser um dígito de 0 a 8."},
        {"origin of two digits", {{"origem_fiscal", "10"}}, 422, "A origem da mercadoria deve ser um dígito de 0 a 8."},
        {"scale other than S or N", {{"ind_escala", "X"}}, 422, "Produção em escala relevante inválida: use S, N ou vazio."},
        {"CSOSN of 4 characters", {{"csosn", "1020"}}, 422, "O CSOSN deve ter no máximo 3 caracteres."},
        {"CST PIS of 3 characters", {{"cst_pis", "049"}}, 422, "O CST PIS deve ter no máximo 2 caracteres."},
        {"ICMS rate above 100", {{"aliquota_icms", 100.5}}, 422, "O campo aliquota_icms deve ser de no máximo 100."},
        {"negative PIS rate", {{"aliquota_pis", -1}}, 422, "A alíquota de PIS não pode ser negativo."},
        {"category of 81 accented characters", {{"categoria", accented80 + "é"}}, 422,
         "A categoria deve ter no máximo 80 caracteres."},
        {"image that is a GIF", {{"imagem_path", "data:image/gif;base64,R0lGODlhAQABAAAAACw="}}, 422,
         "Selecione uma imagem JPG, PNG ou WEBP."},
        {"unknown supplier", {{"fornecedor_principal_id", 9999}}, 422, "Fornecedor principal não encontrado."},
        {"a client as supplier", {{"fornecedor_principal_id", 1}}, 422, "Fornecedor principal não encontrado."},
        {"code of another product", {{"codigo", "P0001"}}, 409,
         "O código interno P0001 já está em uso no produto Café torrado 500 g (ID 1)."},
        {"barcode of another product", {{"codigo_barras", "7891000000001"}, {"gtin_ean", ""}}, 409,
         "O código de barras 7891000000001 já está em uso no produto Café torrado 500 g (ID 1)."},
        {"GTIN that is another product's barcode", {{"codigo_barras", ""}, {"gtin_ean", "7891000000001"}}, 409,
         "O GTIN/EAN 7891000000001 já está em uso no produto Café torrado 500 g (ID 1)."},
        {"no unit", {{"unidade_id", nullptr}}, 422, "Informe a unidade."},
    };
    // Both counts are taken first, so that one comparison after the loop covers all the refused
    // creations and edits.
    const auto products = integer("SELECT COUNT(*) FROM produtos");
    const auto logLines = integer("SELECT COUNT(*) FROM registro_atividades");
    for (const auto& c : refused) {
        const auto answer = create(formRecord(c.changes));
        // Not an ASSERT, so one wrong case does not hide the results of those after it.
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body.value("detail", ""), c.detail) << c.name;
        // An edit is read the same way.
        const auto edited = edit(kSugar, formRecord(c.changes));
        // Every other field sent is valid, so an edit that slipped through would rename the sugar;
        // its name is read again after the loop.
        EXPECT_EQ(edited.status, c.status) << "edit, " << c.name << ": " << edited.text;
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM produtos"), products);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades"), logLines);
    EXPECT_EQ(text("SELECT nome FROM produtos WHERE id = 2"), "Açúcar cristal 1 kg");
}

TEST_F(ProductsTest, CreatingKeepsEveryFieldAndBooksTheOpeningStockInTheUnitsFirstDeposit) {
    // Taken from the table so that the id is certain to be a supplier's; a client's id is refused.
    const auto supplier = integer("SELECT MIN(id) FROM contatos WHERE tipo = 'FORNECEDOR'");
    // The opening quantity has a fraction, to show that it survives the way stock is stored. The
    // image is a plain file name and must come back as it was sent.
    const auto answer = create(formRecord({{"estoque_inicial", 12.5}, {"fornecedor_principal_id", supplier},
                                           {"imagem_path", "C:\\fotos\\granola.jpg"}}));
    ASSERT_EQ(answer.status, 201) << answer.text;
    const std::int64_t id = answer.body["id"];
    const json& p = answer.body;
    EXPECT_EQ(p["nome"], "Granola artesanal 800 g");
    EXPECT_EQ(p["custo"], 12.4);
    EXPECT_EQ(p["preco"], 21.9);
    EXPECT_EQ(p["estoque_minimo"], 5);
    EXPECT_EQ(p["estoque_maximo"], 60);
    EXPECT_EQ(p["estoque_nuvem"], 12.5);
    EXPECT_EQ(p["peso_liquido"], 0.8);
    EXPECT_EQ(p["aliquota_pis"], 0.65);
    EXPECT_EQ(p["ncm"], "19042000");
    EXPECT_EQ(p["cest"], "1702100");
    EXPECT_EQ(p["cfop_interestadual"], "6102");
    EXPECT_EQ(p["origem_fiscal"], "0");
    EXPECT_EQ(p["imagem_path"], "C:\\fotos\\granola.jpg");
    EXPECT_EQ(p["fornecedor_principal_id"], supplier);
    EXPECT_EQ(p["fornecedor_principal"], "Distribuidora Alimentos SP");
    EXPECT_EQ(p["ativo"], true);
    // The balance in the table counts thousandths: 12.5 is stored as 12500. The whole quantity
    // goes to deposit 1 and none to deposit 2.
    EXPECT_EQ(stock(id, 1), 12500);
    EXPECT_EQ(stock(id, 2), 0);

    EXPECT_EQ(listed("/produtos?unidade_id=1", id)["estoque_nuvem"], 12.5);
    // Products are shared by the units while balances are not, so the new product is listed in
    // Loja Shopping too, with 0.
    EXPECT_EQ(listed("/produtos?unidade_id=2", id)["estoque_nuvem"], 0);
    // The form reads the whole record by id; the list carries what it shows.
    const auto whole = call("GET", "/produtos-v28/" + std::to_string(id) + "?unidade_id=1", token("gerente"));
    ASSERT_EQ(whole.status, 200) << whole.text;
    // Reading the record must give the same members and values as the answer to the creation, so
    // the form can work from either.
    EXPECT_EQ(whole.body, p);
    // Compared whole, so a member added to the list later fails here until it is added to this
    // object as well. Members such as the maximum stock, the weights and the tax fields belong to
    // the full record alone.
    const json slim = {{"id", id},
                       {"tipo_cadastro", "PRODUTO"},
                       {"codigo", "NOVO-1"},
                       {"codigo_barras", "7899999000011"},
                       {"nome", "Granola artesanal 800 g"},
                       {"marca", "Serra"},
                       {"categoria", "Mercearia"},
                       {"unidade", "UN"},
                       {"custo", 12.4},
                       {"preco", 21.9},
                       {"gtin_ean", "7899999000011"},
                       {"estoque_minimo", 5},
                       {"localizacao", "Corredor 3"},
                       {"ativo", true},
                       {"estoque_nuvem", 12.5},
                       {"fornecedor_principal", "Distribuidora Alimentos SP"}};
    EXPECT_EQ(listed("/produtos-v28?unidade_id=1&busca=&categoria=&mostrar_inativos=false", id), slim);
    // Searching must not change which members a row carries, so the same object is expected as
    // without a search.
    EXPECT_EQ(listed("/produtos-v28?unidade_id=1&busca=granola&categoria=&mostrar_inativos=false", id), slim);
    // The opening stock leaves an ordinary movement behind, so the balance can be explained from
    // the movements. The filter by origin and code must find this one alone.
    const auto movements = call("GET", "/estoque-v28/movimentos?unidade_id=1&origem=ESTOQUE_INICIAL&busca=NOVO-1",
                                token("gerente"));
    ASSERT_EQ(movements.body.size(), 1u) << movements.text;
    EXPECT_EQ(movements.body[0]["tipo"], "ENTRADA");
    EXPECT_EQ(movements.body[0]["quantidade"], 12.5);
    EXPECT_EQ(movements.body[0]["deposito_id"], 1);
    EXPECT_EQ(movements.body[0]["usuario"], "Gabriela Martins");
    // The activity log keeps the product's id as text in its codigo column, which is why the
    // number is quoted here.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE modulo = 'Produtos' AND codigo = '" +
                      std::to_string(id) + "'"),
              1);
}

TEST_F(ProductsTest, ServicesAndProductsWithoutOpeningStockBookNothing) {
    const auto before = integer("SELECT COUNT(*) FROM movimentos_estoque");
    // A service may arrive with stock figures. It is accepted, but neither the opening 5 nor the
    // minimum 2 is kept, as the checks below show.
    const auto service = create(formRecord({{"tipo_cadastro", "SERVICO"}, {"codigo", "SRV-1"}, {"codigo_barras", ""},
                                            {"gtin_ean", ""}, {"estoque_inicial", 5}, {"estoque_minimo", 2}}));
    ASSERT_EQ(service.status, 201) << service.text;
    // Zero figures are left out of records and read as 0; the balance is
    // always there.
    EXPECT_FALSE(service.body.contains("estoque_minimo")) << service.text;
    EXPECT_FALSE(service.body.contains("estoque_maximo")) << service.text;
    EXPECT_EQ(service.body["estoque_nuvem"], 0);
    // The three null changes remove their keys, so this record is sent without a type, unit or
    // condition and must take the defaults. Its three codes are empty.
    const auto empty = create(formRecord({{"codigo", ""}, {"codigo_barras", ""}, {"gtin_ean", ""},
                                          {"tipo_cadastro", nullptr}, {"unidade", nullptr}, {"condicao", nullptr}}));
    ASSERT_EQ(empty.status, 201) << empty.text;
    EXPECT_EQ(empty.body["tipo_cadastro"], "PRODUTO");
    EXPECT_EQ(empty.body["unidade"], "UN");
    EXPECT_EQ(empty.body["condicao"], "NOVO");
    // Empty codes are "none", not a code two products would share.
    EXPECT_EQ(create(formRecord({{"codigo", ""}, {"codigo_barras", ""}, {"gtin_ean", ""}})).status, 201);
    // Three records were created, one of them with an opening quantity, and none booked a
    // movement.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM movimentos_estoque"), before);
}

// Ten thousand records must fit the desktop agent's limit for one kept
// answer, so members holding nothing are left out.
TEST_F(ProductsTest, RecordsLeaveOutMembersThatHoldNothing) {
    // An opening stock of 3 gives the record a balance that has to appear, beside the members that
    // are empty or zero and have to be left out.
    const auto created = create(formRecord({{"marca", ""}, {"custo", 0}, {"peso_liquido", 0}, {"ncm", ""},
                                            {"fornecedor_principal_id", nullptr}, {"estoque_inicial", 3}}));
    ASSERT_EQ(created.status, 201) << created.text;
    // The list is read too, because its rows have their own set of members and must follow the
    // same rule.
    const json inList = listed("/produtos-v28?unidade_id=1&busca=&categoria=&mostrar_inativos=false",
                                     created.body["id"].get<std::int64_t>());
    for (const json& record : {created.body, inList}) {
        // estoque_inicial is absent though 3 was sent: it is an instruction for the creation and
        // not part of the record. What it did shows in estoque_nuvem.
        for (const char* absent : {"marca", "custo", "peso_liquido", "ncm", "fornecedor_principal_id",
                                   "fornecedor_principal", "imagem_path", "observacao", "estoque_inicial"})
            EXPECT_FALSE(record.contains(absent)) << absent << " in " << record.dump();
        // The members that stay are those the reader cannot do without: whether the product is
        // active, its balance and its unit of measure.
        EXPECT_EQ(record["ativo"], true);
        EXPECT_EQ(record["estoque_nuvem"], 3);
        EXPECT_EQ(record["unidade"], "UN");
    }
}

TEST_F(ProductsTest, EditingChangesTheRecordAndNeverTheStock) {
    const auto created = create(formRecord({{"estoque_inicial", 10}}));
    ASSERT_EQ(created.status, 201) << created.text;
    const std::int64_t id = created.body["id"];
    // Counted after the creation, which booked the opening 10, so any later difference would come
    // from the edit.
    const auto movements = integer("SELECT COUNT(*) FROM movimentos_estoque");
    // The form sends 0 on edit; a client that sends more is not obeyed either.
    const auto edited = edit(id, formRecord({{"nome", "Granola 1 kg"}, {"preco", 25}, {"estoque_inicial", 50}}));
    ASSERT_EQ(edited.status, 200) << edited.text;
    EXPECT_EQ(edited.body["nome"], "Granola 1 kg");
    EXPECT_EQ(edited.body["preco"], 25);
    // Still the opening 10. Had the 50 been booked on top the balance would be 60, and had it
    // replaced the old figure it would be 50.
    EXPECT_EQ(edited.body["estoque_nuvem"], 10);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM movimentos_estoque"), movements);
    // Its own code and barcode are not "another product's".
    EXPECT_EQ(edit(id, formRecord()).status, 200);
    EXPECT_EQ(edit(9999, formRecord()).status, 404);
    // Two edits succeeded, the change of name and the one that sent the record's own codes. The
    // 404 leaves no line.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE operacao = 'Produto alterado' AND codigo = '" +
                      std::to_string(id) + "'"),
              2);
}

// Goes through every way this test knows to touch a product, then compares the kept balance with
// the movements, deposit by deposit. The two are stored separately, so an operation that changes
// one and forgets the other shows up here.
TEST_F(ProductsTest, TheBalanceIsTheSumOfItsMovementsAfterCreateSalesAdjustmentsAndEdits) {
    const auto created = create(formRecord({{"estoque_inicial", 10}}));
    ASSERT_EQ(created.status, 201) << created.text;
    const std::int64_t id = created.body["id"];
    // The line items of a sale with this one product. Quantities are sent in whole units and
    // fractions, not in the thousandths of the table.
    const auto item = [&](double q) { return json::array({json{{"produto_id", id}, {"quantidade", q}}}); };
    const auto adjustment = [&](int deposit, double q, const char* type) {
        return json{{"unidade_id", 1}, {"deposito_id", deposit}, {"produto_id", id},
                    {"quantidade", q}, {"tipo", type}, {"observacao", ""}};
    };
    ASSERT_EQ(call("POST", "/vendas", token("caixa"),
                   json{{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"deposito_id", 1}, {"itens", item(3)}})
                  .status,
              201);
    // Goes into the second deposit, so that a total kept per product instead of per deposit would
    // be noticed.
    ASSERT_EQ(call("POST", "/estoque/ajuste", token("gerente"), adjustment(2, 2.25, "ENTRADA")).status, 201);
    // The 40 must be ignored, as on any edit; if it were booked, the sums below would be off by
    // 40000.
    ASSERT_EQ(edit(id, formRecord({{"preco", 19.9}, {"estoque_inicial", 40}})).status, 200);
    // Sent through the fixture's own helper and not as the plain sale above, so that this second
    // way of recording a sale is held to the same sums.
    ASSERT_EQ(sellLate(json{{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"deposito_id", 1}, {"itens", item(1.5)}})
                  .status,
              201);
    ASSERT_EQ(call("POST", "/estoque/ajuste", token("gerente"), adjustment(1, 1, "SAIDA")).status, 201);
    // Deactivating and reactivating change the state of the product and must leave its stock
    // alone.
    ASSERT_EQ(setActive(id, false).status, 200);
    ASSERT_EQ(setActive(id, true).status, 200);

    // By hand: deposit 1 holds 10 - 3 - 1.5 - 1 = 4.5, deposit 2 holds 2.25.
    EXPECT_EQ(stock(id, 1), 4500);
    EXPECT_EQ(stock(id, 2), 2250);
    // Movements hold positive quantities and the type gives the direction, so exits are
    // subtracted. In thousandths: 10000 - 3000 - 1500 - 1000 = 4500, the same as the balance.
    EXPECT_EQ(integer("SELECT SUM(CASE tipo WHEN 'ENTRADA' THEN quantidade ELSE -quantidade END) "
                      "FROM movimentos_estoque WHERE deposito_id = 1 AND produto_id = " + std::to_string(id)),
              4500);
    EXPECT_EQ(integer("SELECT SUM(CASE tipo WHEN 'ENTRADA' THEN quantidade ELSE -quantidade END) "
                      "FROM movimentos_estoque WHERE deposito_id = 2 AND produto_id = " + std::to_string(id)),
              2250);
    // The lists add the deposits of the unit: 4.5 + 2.25 = 6.75.
    EXPECT_EQ(listed("/produtos?unidade_id=1", id)["estoque_nuvem"], 6.75);
    EXPECT_EQ(listed("/produtos-v28?unidade_id=1&busca=&categoria=&mostrar_inativos=false", id)["estoque_nuvem"], 6.75);
    // None of these movements touched the deposits of Loja Shopping, so the same product shows 0
    // there.
    EXPECT_EQ(listed("/produtos-v28?unidade_id=2&busca=&categoria=&mostrar_inativos=false", id)["estoque_nuvem"], 0);
}

TEST_F(ProductsTest, DeactivatedProductsLeaveTheSellingListAndShowOnlyWhenAskedFor) {
    const std::string all = "/produtos-v28?unidade_id=1&busca=&categoria=&mostrar_inativos=true";
    const std::string activeOnly = "/produtos-v28?unidade_id=1&busca=&categoria=&mostrar_inativos=false";
    const auto off = setActive(kCoffee, false);
    ASSERT_EQ(off.status, 200) << off.text;
    // listed gives null for a product that is not in the answer, so comparing with nullptr checks
    // its absence.
    EXPECT_EQ(listed("/produtos?unidade_id=1", kCoffee), nullptr);
    EXPECT_EQ(listed(activeOnly, kCoffee), nullptr);
    // The full list still shows the product and says ativo false outright. A false value is not
    // left out the way empty members are, so the screen can tell the two states apart.
    EXPECT_EQ(listed(all, kCoffee)["ativo"], false);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE operacao = 'Produto inativado'"), 1);

    ASSERT_EQ(setActive(kCoffee, true).status, 200);
    EXPECT_EQ(listed("/produtos?unidade_id=1", kCoffee)["ativo"], true);
    EXPECT_EQ(listed(activeOnly, kCoffee)["ativo"], true);

    EXPECT_EQ(setActive(9999, false).status, 404);
    // The state has to be a JSON boolean. A text is refused, and so is a body without the key, so
    // a malformed request cannot switch a product off by default.
    EXPECT_EQ(call("POST", "/produtos/1/status", token("gerente"), json{{"ativo", "não"}}).status, 422);
    EXPECT_EQ(call("POST", "/produtos/1/status", token("gerente"), json::object()).status, 422);
}

TEST_F(ProductsTest, TheManagementListFiltersByTextCategoryAndKeepsLikeCharactersLiteral) {
    const std::string base = "/produtos-v28?unidade_id=1&mostrar_inativos=false";
    EXPECT_EQ(ids(base + "&busca=P0001&categoria="), (std::vector<std::int64_t>{1}));
    // The same search field also matches the barcode, here the whole number of product 9.
    EXPECT_EQ(ids(base + "&busca=7891000000009&categoria="), (std::vector<std::int64_t>{9}));
    // %25 decodes to a single percent sign. Passed on to LIKE unescaped it would match every
    // product; taken literally it matches none.
    EXPECT_EQ(ids(base + "&busca=%25&categoria="), (std::vector<std::int64_t>{}));
    // The encoded text is "café" in lower case and must find "Café torrado 500 g". Text and
    // category apply together.
    const auto coffees = ids(base + "&busca=caf%C3%A9&categoria=Mercearia");
    EXPECT_EQ(coffees, (std::vector<std::int64_t>{1}));
    // The expected count comes from the table and includes inactive products, while the list
    // leaves them out, so the two agree as long as this category has no inactive product in the
    // demo data.
    EXPECT_EQ(ids(base + "&busca=&categoria=Latic%C3%ADnios").size(),
              static_cast<std::size_t>(integer("SELECT COUNT(*) FROM produtos WHERE categoria = 'Laticínios'")));
    EXPECT_EQ(ids(base + "&busca=&categoria=").size(), 50u);
}

TEST_F(ProductsTest, UnitScopeAndPermissions) {
    // The estoquista reaches Loja Shopping only, and may not deactivate.
    EXPECT_EQ(call("GET", "/produtos-v28?unidade_id=1&busca=&categoria=&mostrar_inativos=false", token("estoquista"))
                  .status,
              403);
    EXPECT_EQ(create(formRecord({{"estoque_inicial", 4}}), "estoquista").status, 403);
    // The same user and the same kind of record as the refusal above, now for the user's own unit.
    const auto own = create(formRecord({{"unidade_id", 2}, {"estoque_inicial", 4}}), "estoquista");
    ASSERT_EQ(own.status, 201) << own.text;
    const std::int64_t id = own.body["id"];
    // The opening stock goes to the first deposit of the unit named in the record, deposit 3 for
    // unit 2: 4 is stored as 4000.
    EXPECT_EQ(stock(id, 3), 4000);
    EXPECT_EQ(stock(id, 1), 0);
    // The product was created by this user, yet the edit is refused, because the unit in the body
    // is what is checked against the user's units.
    EXPECT_EQ(edit(id, formRecord({{"unidade_id", 1}}), "estoquista").status, 403);
    EXPECT_EQ(edit(id, formRecord({{"unidade_id", 2}, {"nome", "Granola"}}), "estoquista").status, 200);
    // Refused although the product is within reach: creating and editing do not include the
    // permission to deactivate.
    EXPECT_EQ(setActive(id, false, "estoquista").status, 403);
    // The cashier only views.
    EXPECT_EQ(create(formRecord({{"codigo", "C-2"}}), "caixa").status, 403);
    EXPECT_EQ(edit(kCoffee, formRecord(), "caixa").status, 403);
    EXPECT_EQ(setActive(kCoffee, false, "caixa").status, 403);
    EXPECT_EQ(call("GET", "/produtos-v28?unidade_id=1&busca=&categoria=&mostrar_inativos=false", token("caixa")).status,
              200);
    // Without a unit the list cannot work out balances, so the query is refused as malformed even
    // for gerente.
    EXPECT_EQ(call("GET", "/produtos-v28?busca=", token("gerente")).status, 400);
    // One record, read as the list is: within the user's units, by those who may see products.
    const auto one = [&](std::int64_t product, int unit, const std::string& user) {
        return call("GET", "/produtos-v28/" + std::to_string(product) + "?unidade_id=" + std::to_string(unit),
                    token(user));
    };
    EXPECT_EQ(one(kCoffee, 1, "caixa").status, 200);
    EXPECT_EQ(one(kCoffee, 1, "caixa").body["codigo"], "P0001");
    EXPECT_EQ(one(kCoffee, 1, "estoquista").status, 403);
    // The same coffee that was refused through unit 1 is readable through unit 2, since the scope
    // lies in the unit asked for and not in the product.
    EXPECT_EQ(one(kCoffee, 2, "estoquista").status, 200);
    const auto missing = one(999999, 1, "gerente");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body["detail"], "Produto não encontrado.");
    // The single record carries a balance too, so it needs the unit just as the list does.
    EXPECT_EQ(call("GET", "/produtos-v28/1", token("gerente")).status, 400);
}

TEST_F(ProductsTest, TheFormsSupplierListLeavesInactiveSuppliersOutUnlessAsked) {
    // Changed directly in the table; the tests expect four suppliers in all, of which three then
    // remain active.
    exec("UPDATE contatos SET ativo = 0 WHERE nome = 'Hortifrúti Ceasa'");
    // Keeps the order of the answer, so the comparisons below also check that suppliers come
    // sorted by name, with the inactive one in its place among the others when it is asked for.
    const auto names = [&](const std::string& target) {
        std::vector<std::string> out;
        for (const auto& s : call("GET", target, token("estoquista")).body) out.push_back(s["nome"]);
        return out;
    };
    EXPECT_EQ(names("/fornecedores-v28?mostrar_inativos=false"),
              (std::vector<std::string>{"Distribuidora Alimentos SP", "Laticínios Serra Verde", "Limpa Tudo Atacado"}));
    EXPECT_EQ(names("/fornecedores-v28?mostrar_inativos=true"),
              (std::vector<std::string>{"Distribuidora Alimentos SP", "Hortifrúti Ceasa", "Laticínios Serra Verde",
                                        "Limpa Tudo Atacado"}));
}

}  // namespace
}  // namespace mervana::service::testing
