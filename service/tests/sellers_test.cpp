// Sellers: their terms held on every sale in their name (point of sale,
// order, quote), their record's checks, the list every selling screen reads,
// and who may do what.

#include "service/tests/support/service_fixture.hpp"

#include <string>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Demo sellers: 1 Marcos Oliveira (unit 1; discount up to 10 %, on account
// up to R$ 5.000,00), 3 Rafael Gomes (unit 2), 4 Patrícia Alves (every
// unit; discount up to 5 %, never on account). Coffee (1) lists at 18.90.
constexpr int kMarcos = 1, kRafael = 3, kPatricia = 4;
constexpr int kCoffee = 1;
// Added per test: no discount at all, no limit on account, inactive.
constexpr int kNoDiscount = 5, kNoLimit = 6, kInactive = 7;

// Carries no discount of its own; a price below the catalogue's is how these lines give one. The
// order row that needs a line discount writes its line out in full.
json line(double quantity, double price) {
    return {{"produto_id", kCoffee}, {"quantidade", quantity}, {"preco", price}};
}

// A counter sale of unit 1, priced by the gerente (who may discount).
json posSale(int seller, json items, const char* form = "PIX") {
    // There is no discount field here, so in these tests a sale is over the maximum only through
    // its prices. The price is in reais, as the API takes it, not in the cents the database holds.
    json body = {{"unidade_id", 1}, {"forma_pagamento", form}, {"vendedor_id", seller}, {"itens", std::move(items)}};
    // Compared as a std::string because form is a pointer, and == on two pointers would compare
    // addresses. Only a sale on account names a client here; the other sales go without one.
    if (std::string(form) == "PRAZO") body["cliente_id"] = 1;
    return body;
}

// discount is an amount in reais off the whole quote, not a percentage: 18.9 on 189.00 is the 10 %
// of the table below.
json quote(int seller, json items, double discount) {
    return {{"unidade_id", 1}, {"vendedor_id", seller}, {"validade_ate", ""}, {"desconto", discount},
            {"observacao", ""}, {"itens", std::move(items)}};
}

// The client is named whatever the form of payment, unlike in posSale. discount is the header's
// amount in reais, on top of any discount in the lines.
json order(int seller, json items, double discount, const char* form = "DINHEIRO") {
    return {{"unidade_id", 1}, {"cliente_id", 1},   {"vendedor_id", seller}, {"forma_pagamento", form},
            {"parcelas", 1},   {"desconto", discount}, {"itens", std::move(items)}};
}

class SellerTest : public ServiceTest {
protected:
    // The columns hold hundredths, so 1000 is 10 %. A limit of 0 means no limit on account, as the
    // sale of 100,000.00 below shows, whereas a largest discount of 0 means none at all. The three
    // ids must stay those of kNoDiscount, kNoLimit and kInactive.
    SellerTest() {
        exec("INSERT INTO vendedores (id, unidade_id, nome, desconto_max_pct, limite_venda_prazo, permite_venda_prazo, "
             "ativo) VALUES (5, 1, 'Sem Desconto', 0, 0, 1, 1), (6, 1, 'Sem Limite', 1000, 0, 1, 1), "
             "(7, 1, 'Inativo', 1000, 0, 1, 0)");
    }
};

// The discount is measured as catalogue total less what is charged, whichever field it comes from.
// The last order has 20.00 off in its header but charges 180.00 against 189.00, so it counts as
// 9.00 off, 4.76...%, and passes. Refusals show the share rounded up, so one just over the maximum
// is never shown as equal to it.
TEST_F(SellerTest, TermsAreHeldOnEverySaleInTheSellersName) {
    // The rows run in order on one database and accepted ones stay in it. The limit on account is
    // still held against one document at a time: after Marcos's sale of 5,000.00, his order of
    // 180.00 on account passes.
    const struct {
        const char* name;
        const char* path;  // where it is sent
        bool late;         // replayed from an offline queue
        json body;
        int status;
        const char* detail;  // for a refusal
    } cases[] = {
        // 10 x 18.90 = 189.00 at the catalogue; 10 x 17.01 = 170.10 takes
        // off 18.90, exactly 10 %.
        {"sale at the maximum discount", "/vendas", false, posSale(kMarcos, json::array({line(10, 17.01)})), 201, ""},
        // 10 x 17.00 takes off 19.00: 10.0529...% shown rounded up.
        {"sale above the maximum discount", "/vendas", false, posSale(kMarcos, json::array({line(10, 17)})), 422,
         "O vendedor Marcos Oliveira pode conceder no máximo 10,00% de desconto; esta venda tem 10,06%."},
        // One cent off 18.90 is 0.0529...%.
        {"any discount when none is allowed", "/vendas", false, posSale(kNoDiscount, json::array({line(1, 18.89)})),
         422, "O vendedor Sem Desconto não pode conceder desconto; esta venda tem 0,06%."},
        {"catalogue price when none is allowed", "/vendas", false, posSale(kNoDiscount, json::array({line(1, 18.9)})),
         201, ""},
        {"on account when not allowed", "/vendas", false, posSale(kPatricia, json::array({line(1, 18.9)}), "PRAZO"),
         422, "O vendedor Patrícia Alves não pode vender a prazo."},
        // A price above the catalogue's is no discount.
        {"on account at the limit", "/vendas", false, posSale(kMarcos, json::array({line(1, 5000)}), "PRAZO"), 201,
         ""},
        {"on account a cent above the limit", "/vendas", false,
         posSale(kMarcos, json::array({line(1, 5000.01)}), "PRAZO"), 422,
         "O vendedor Marcos Oliveira pode vender a prazo até R$ 5.000,00; esta venda soma R$ 5.000,01."},
        {"on account with no limit", "/vendas", false, posSale(kNoLimit, json::array({line(1, 100000)}), "PRAZO"),
         201, ""},
        {"inactive", "/vendas", false, posSale(kInactive, json::array({line(1, 18.9)})), 422,
         "O vendedor Inativo está inativo."},
        {"another unit's seller", "/vendas", false, posSale(kRafael, json::array({line(1, 18.9)})), 422,
         "O vendedor Rafael Gomes não atende a unidade da venda."},
        // Made offline under the terms of its day: not refused on arrival.
        {"late sale on account when not allowed", "/vendas", true,
         posSale(kPatricia, json::array({line(1, 18.9)}), "PRAZO"), 201, ""},
        {"late sale above the maximum discount", "/vendas", true, posSale(kMarcos, json::array({line(10, 17)})), 201,
         ""},
        // A quote or an order is measured from the catalogue like a sale:
        // 10 x 18.90 = 189.00; 20.00 off is 10.582...%, 18.90 off 10 %.
        {"quote above the maximum discount", "/orcamentos", false, quote(kMarcos, json::array({line(10, 18.9)}), 20),
         422, "O vendedor Marcos Oliveira pode conceder no máximo 10,00% de desconto; este orçamento tem 10,59%."},
        {"quote at the maximum discount", "/orcamentos", false, quote(kMarcos, json::array({line(10, 18.9)}), 18.9),
         201, ""},
        // 10 x 20.00 less 25.00 charges 175.00, 14.00 below the catalogue's
        // 189.00: 7.40...%.
        {"quote priced above the catalogue", "/orcamentos", false, quote(kMarcos, json::array({line(10, 20)}), 25),
         201, ""},
        {"quote of an inactive seller", "/orcamentos", false, quote(kInactive, json::array({line(1, 20)}), 0), 422,
         "O vendedor Inativo está inativo."},
        // The order's discount is the lines' plus the header's: 10.00 +
        // 10.00 of 189.00 is 10.582...%.
        {"order above the maximum discount", "/pedidos-venda", false,
         order(kMarcos,
               json::array({{{"produto_id", kCoffee}, {"quantidade", 10}, {"preco", 18.9}, {"desconto", 10}}}), 10),
         422, "O vendedor Marcos Oliveira pode conceder no máximo 10,00% de desconto; este pedido tem 10,59%."},
        // A price under the catalogue's counts too: 10 x 17.50 less 0.01 is
        // 14.01 below 189.00, 7.41...%; with 5.00 more off, 10.05...%.
        {"order below the catalogue within the maximum", "/pedidos-venda", false,
         order(kMarcos, json::array({line(10, 17.5)}), 0.01), 201, ""},
        {"order below the catalogue above the maximum", "/pedidos-venda", false,
         order(kMarcos, json::array({line(10, 17.5)}), 5.01), 422,
         "O vendedor Marcos Oliveira pode conceder no máximo 10,00% de desconto; este pedido tem 10,06%."},
        {"order on account above the limit", "/pedidos-venda", false,
         order(kMarcos, json::array({line(1, 6000)}), 0, "PRAZO"), 422,
         "O vendedor Marcos Oliveira pode vender a prazo até R$ 5.000,00; este pedido soma R$ 6.000,00."},
        {"order on account when not allowed", "/pedidos-venda", false,
         order(kPatricia, json::array({line(1, 18.9)}), 0, "PRAZO"), 422,
         "O vendedor Patrícia Alves não pode vender a prazo."},
        {"order within the terms", "/pedidos-venda", false, order(kMarcos, json::array({line(10, 20)}), 20, "PRAZO"),
         201, ""},
    };
    for (const auto& c : cases) {
        // A late row goes through sellLate and its path is not read. Its body is built just like
        // that of the refused row sent at once, so the time of arrival is the only difference
        // between 422 and 201.
        const auto answer = c.late ? sellLate(c.body, "gerente") : call("POST", c.path, token("gerente"), c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        // Only a refusal has a detail to compare; an accepted row's empty text is a filler.
        if (c.status != 201) {
            EXPECT_EQ(answer.body.value("detail", ""), c.detail) << c.name;
        }
    }
}

TEST_F(SellerTest, ARecordIsSavedAsSentAndListedInPercentAndReais) {
    // Some values are sent untidy on purpose: spaces around the code and the name and a state in
    // small letters. The list further down must return "V-10", "Ana Souza" and "SP". Documents and
    // phones keep their punctuation.
    const json record = {{"codigo_interno", " V-10 "}, {"nome", " Ana Souza "}, {"tipo_pessoa", "FISICA"},
                         {"documento", "529.982.247-25"}, {"rg_ie", "12.345.678-9"}, {"telefone", ""},
                         {"celular", "(11) 98888-7777"}, {"email", "ana@loja.com.br"}, {"cep", "01001-000"},
                         {"logradouro", "Praça da Sé"}, {"numero", "1"}, {"complemento", "sala 2"},
                         {"bairro", "Sé"}, {"cidade", "São Paulo"}, {"uf", "sp"}, {"comissao_pct", 2.5},
                         {"comissao_max_pct", 4.75}, {"desconto_max_pct", 7.25}, {"limite_venda_prazo", 1234.56},
                         {"meta_mensal", 50000}, {"lista_preco", "Atacado"}, {"permite_venda_prazo", false},
                         {"unidade_id", 1}, {"ativo", true}, {"observacao", "Atende o atacado."}};
    const auto created = call("POST", "/vendedores", token("admin"), record);
    ASSERT_EQ(created.status, 201) << created.text;
    const auto id = created.body["id"].get<std::int64_t>();
    // Checks three columns with one number. Percentages are stored in hundredths, so 2.5, 4.75 and
    // 7.25 are 250, 475 and 725, and the weights keep them apart: 250000000 + 4750000 + 725 =
    // 254750725.
    EXPECT_EQ(integer("SELECT comissao_pct * 1000000 + comissao_max_pct * 10000 + desconto_max_pct FROM vendedores "
                      "WHERE id = " + std::to_string(id)),
              250 * 1000000 + 475 * 10000 + 725);
    // Money is stored in cents: 1234.56 becomes 123456.
    EXPECT_EQ(integer("SELECT limite_venda_prazo FROM vendedores WHERE id = " + std::to_string(id)), 123456);
    // Exactly one entry in the activity log for this seller, whose id is kept there as text, hence
    // the quotes.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE operacao = 'Vendedor cadastrado' AND codigo = '" +
                      std::to_string(id) + "'"),
              1);

    const auto list = call("GET", "/vendedores?unidade_id=1", token("admin"));
    ASSERT_EQ(list.status, 200) << list.text;
    // Starts as null and stays so if the new seller is not in the list, which the assertion after
    // the loop reports before the comparison.
    json found;
    for (const auto& s : list.body)
        if (s["id"] == id) found = s;
    ASSERT_FALSE(found.is_null());
    // The whole object is compared, so a field added to the list's answer has to be added here
    // too. The unit's name is expected under two keys, unidade_nome and unidade. Percentages and
    // money are back in percent and reais, not in the stored hundredths.
    const json expected = {{"id", id}, {"codigo_interno", "V-10"}, {"nome", "Ana Souza"}, {"tipo_pessoa", "FISICA"},
                           {"documento", "529.982.247-25"}, {"rg_ie", "12.345.678-9"}, {"telefone", ""},
                           {"celular", "(11) 98888-7777"}, {"email", "ana@loja.com.br"}, {"cep", "01001-000"},
                           {"logradouro", "Praça da Sé"}, {"numero", "1"}, {"complemento", "sala 2"},
                           {"bairro", "Sé"}, {"cidade", "São Paulo"}, {"uf", "SP"}, {"comissao_pct", 2.5},
                           {"comissao_max_pct", 4.75}, {"desconto_max_pct", 7.25}, {"limite_venda_prazo", 1234.56},
                           {"meta_mensal", 50000}, {"lista_preco", "Atacado"}, {"permite_venda_prazo", false},
                           {"unidade_id", 1}, {"unidade_nome", "Loja Centro"}, {"unidade", "Loja Centro"},
                           {"ativo", true}, {"observacao", "Atende o atacado."}};
    EXPECT_EQ(found, expected);

    // Without the switches, both stay on; with no unit, every unit.
    const auto updated = call("PUT", "/vendedores/" + std::to_string(id), token("admin"),
                              {{"nome", "Ana Souza"}, {"unidade_id", nullptr}});
    ASSERT_EQ(updated.status, 200) << updated.text;
    // Reads "11-0" from left to right: on account allowed, active, no unit, commission 0. A switch
    // left out stays on, but a commission left out becomes 0 and does not keep its earlier 2.5 %.
    // COALESCE is needed because joining NULL with || would make the whole text NULL.
    EXPECT_EQ(text("SELECT permite_venda_prazo || ativo || COALESCE(unidade_id, '-') || comissao_pct FROM vendedores "
                   "WHERE id = " + std::to_string(id)),
              "11-0");
}

// Each body breaks one rule and is otherwise acceptable, so the message can only be about that
// field. Many values sit one step past the edge: 121 characters for 120, 2001 for 2000, 100.01 for
// 100. The CPF differs from the valid one in the test above only in its last check digit.
TEST_F(SellerTest, BadRecordsAreRefusedNamingTheField) {
    const struct {
        const char* name;
        json body;
        const char* detail;
    } cases[] = {
        {"no name", {{"nome", "  "}}, ""},
        {"long name", {{"nome", std::string(121, 'a')}}, "O nome deve ter no máximo 120 caracteres."},
        {"long e-mail", {{"nome", "A"}, {"email", std::string(121, 'e')}}, "O e-mail deve ter no máximo 120 caracteres."},
        {"long note", {{"nome", "A"}, {"observacao", std::string(2001, 'o')}},
         "A observação deve ter no máximo 2000 caracteres."},
        {"person type", {{"nome", "A"}, {"tipo_pessoa", "OUTRA"}}, "Tipo de pessoa inválido: use FISICA ou JURIDICA."},
        {"bad CPF", {{"nome", "A"}, {"documento", "529.982.247-26"}}, "CPF / CNPJ inválido: 529.982.247-26."},
        {"state of three letters", {{"nome", "A"}, {"uf", "SPX"}}, "A UF deve ter duas letras."},
        {"state with a digit", {{"nome", "A"}, {"uf", "S1"}}, "A UF deve ter duas letras."},
        {"commission above 100", {{"nome", "A"}, {"comissao_pct", 100.01}}, "A comissão padrão deve estar entre 0 e 100%."},
        {"negative discount", {{"nome", "A"}, {"desconto_max_pct", -1}}, "O desconto máximo deve estar entre 0 e 100%."},
        {"three decimals", {{"nome", "A"}, {"comissao_max_pct", 2.125}},
         "A comissão máxima aceita no máximo duas casas decimais."},
        {"commission above its maximum", {{"nome", "A"}, {"comissao_pct", 5.5}, {"comissao_max_pct", 5}},
         "A comissão padrão (5,50%) não pode passar da comissão máxima (5,00%)."},
        {"limit above ten million", {{"nome", "A"}, {"limite_venda_prazo", 10000000.01}},
         "O campo limite_venda_prazo deve ser de no máximo R$ 10.000.000,00."},
        {"unknown unit", {{"nome", "A"}, {"unidade_id", 99}}, "Unidade não encontrada."},
    };
    // Taken once before the loop and compared once after it: none of the refused records may have
    // left a row.
    const auto before = integer("SELECT COUNT(*) FROM vendedores");
    for (const auto& c : cases) {
        // Sent as admin, so that a refusal is about the record, 422, and not about a missing
        // permission, 403.
        const auto answer = call("POST", "/vendedores", token("admin"), c.body);
        EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.text;
        // An empty detail means that only the status is held, as for the row without a name.
        if (*c.detail) {
            EXPECT_EQ(answer.body.value("detail", ""), c.detail) << c.name;
        }
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM vendedores"), before);
}

// Asked for as a cashier, so this is the list as a selling screen gets it. Inactive sellers are
// part of it and marked by their ativo field; leaving them out is up to the reader of the list.
TEST_F(SellerTest, TheListHoldsTheUnitsAndEveryUnitsSellersActiveOrNotByName) {
    const auto list = call("GET", "/vendedores?unidade_id=1", token("caixa"));
    ASSERT_EQ(list.status, 200) << list.text;
    std::string names;
    // Folds the list into one text so that membership, order and state are compared at once; a
    // star marks an inactive seller.
    for (const auto& s : list.body) names += s["nome"].get<std::string>() + (s["ativo"] ? "" : "*") + ";";
    // Rafael Gomes works in unit 2 only.
    EXPECT_EQ(names, "Inativo*;Juliana Castro;Marcos Oliveira;Patrícia Alves;Sem Desconto;Sem Limite;");
    // Index 3 is Patrícia Alves in the order just checked. A seller of every unit has a null unit
    // and an empty unit name, so the name alone does not tell a screen that she belongs
    // everywhere. A seller added before her in the alphabet moves the index.
    EXPECT_EQ(list.body[3]["unidade_nome"], "");
    EXPECT_TRUE(list.body[3]["unidade_id"].is_null());
}

// The refusals differ by what the user may see. A seller of another unit reads as 404, just like
// an id that does not exist; a seller of every unit is visible, so changing her is 403. A list
// asked for without its unit is 400, before any question of access to one.
TEST_F(SellerTest, AccessFollowsPermissionsAndUnits) {
    // A row reads as who asks, for what, and the status due. Only the status is held here, as the
    // wording of refusals is checked in the test on terms below. The GET rows pass nullptr as
    // their body.
    const struct {
        const char* name;
        const char* user;
        const char* method;
        std::string target;
        json body;
        int status;
    } cases[] = {
        {"the point of sale reads the list", "caixa", "GET", "/vendedores?unidade_id=1", nullptr, 200},
        {"the finance team reads the list", "financeiro", "GET", "/vendedores?unidade_id=1", nullptr, 200},
        {"stock keepers do not", "estoquista", "GET", "/vendedores?unidade_id=1", nullptr, 403},
        {"another unit's list", "caixa", "GET", "/vendedores?unidade_id=2", nullptr, 403},
        {"a list needs its unit", "caixa", "GET", "/vendedores", nullptr, 400},
        {"reports read commissions", "financeiro", "GET", "/vendedores/comissoes?unidade_id=1", nullptr, 200},
        {"the till does not", "caixa", "GET", "/vendedores/comissoes?unidade_id=1", nullptr, 403},
        {"who registers clients registers sellers", "caixa", "POST", "/vendedores", {{"nome", "Novo"}, {"unidade_id", 1}},
         201},
        {"finance does not", "financeiro", "POST", "/vendedores", {{"nome", "Novo"}}, 403},
        {"a seller of a unit out of reach", "caixa", "POST", "/vendedores", {{"nome", "Novo"}, {"unidade_id", 2}}, 403},
        {"editing needs clientes_editar", "caixa", "PUT", "/vendedores/1", {{"nome", "Marcos"}}, 403},
        {"another unit's seller is not found", "vendedor", "PUT", "/vendedores/3", {{"nome", "Rafael"}}, 404},
        {"no such seller", "admin", "PUT", "/vendedores/999", {{"nome", "X"}}, 404},
        {"an every-unit seller is no one unit's to change", "vendedor", "PUT", "/vendedores/4",
         {{"nome", "Patrícia Alves"}}, 403},
    };
    for (const auto& c : cases) {
        const auto answer = call(c.method, c.target, token(c.user), c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
    }
}

// A seller's record as stored, with the members of `extra` on top: Marcos
// Oliveira (unit 1; 2.5 % commission up to 5 %, discount up to 10 %, on
// account up to 5,000.00) or Patrícia Alves (every unit; 1.5 % up to 3 %,
// discount up to 5 %, never on account).
json marcos(const json& extra = json::object()) {
    // Values are in percent and reais, as the API takes them, and have to equal the demo record: a
    // salesperson may send the terms only unchanged, so a difference here would make the phone row
    // below fail with 403.
    json body = {{"nome", "Marcos Oliveira"}, {"unidade_id", 1}, {"comissao_pct", 2.5}, {"comissao_max_pct", 5},
                 {"desconto_max_pct", 10}, {"limite_venda_prazo", 5000}, {"permite_venda_prazo", true},
                 {"meta_mensal", 0}};
    // A member of extra replaces the one of the same name or is added, and the rest stay as
    // stored. marcos({{"desconto_max_pct", 100}}) thus differs from the record in that one field,
    // and the refusal must name it alone.
    for (const auto& [key, value] : extra.items()) body[key] = value;
    return body;
}
json patricia(const json& extra = json::object()) {
    // The null unit is what makes her a seller of every unit. Her limit of 0 grants nothing,
    // because sales on account are switched off.
    json body = {{"nome", "Patrícia Alves"}, {"unidade_id", nullptr}, {"comissao_pct", 1.5}, {"comissao_max_pct", 3},
                 {"desconto_max_pct", 5}, {"limite_venda_prazo", 0}, {"permite_venda_prazo", false},
                 {"meta_mensal", 0}};
    // Merged as in marcos: passing unidade_id 1 replaces the null, which is how the row about
    // taking her over is made.
    for (const auto& [key, value] : extra.items()) body[key] = value;
    return body;
}

// Commissions, the largest discount, sales on account and the goal are set
// only by who manages sellers (vendedores_gerenciar: managers, not
// salespeople or cashiers), and a seller of every unit only by who reaches
// every unit. Probed as a salesperson, a cashier and a manager of one store
// would, with crafted bodies; a refusal changes nothing.
TEST_F(SellerTest, OnlyWhoManagesSellersSetsTheirTermsAndOnlyWhoReachesEveryUnitTheSharedOnes) {
    // The demo manager, held to unit 1 here.
    exec("UPDATE usuarios SET acesso_todas_unidades = 0 WHERE usuario = 'gerente'");
    // Ends at the open bracket; each row adds the names of the terms that differ and closes it, so
    // the message is held down to which terms it lists and in what order.
    const std::string noRight = "Sem permissão para definir comissões e limites de vendedores (";
    // About the seller as stored: it is due even when the request would give her a single unit.
    const std::string shared =
        "O vendedor Patrícia Alves atende todas as unidades: somente quem acessa todas as unidades pode alterá-lo.";
    // About the unit asked for, on creating as well as on changing. It is due to a manager of one
    // store too, as the right to manage sellers does not widen the units reached.
    const std::string toEvery = "Somente quem acessa todas as unidades pode atribuir um vendedor a todas as unidades.";
    // The rows share one database and their order counts. Those that send Marcos's terms as stored
    // have to come before the manager changes them. In the row that leaves the terms out, missing
    // numbers count as 0: commission, its maximum, discount and limit would change and are named,
    // while the goal is 0 already and the switch stays on, so these two are not.
    const struct {
        const char* name;
        const char* user;
        const char* method;
        const char* target;
        json body;
        int status;
        std::string detail;
    } cases[] = {
        {"a salesperson raising a commission", "vendedor", "PUT", "/vendedores/1",
         marcos({{"comissao_pct", 100}, {"comissao_max_pct", 100}}), 403,
         noRight + "comissão padrão, comissão máxima)."},
        {"a salesperson raising the largest discount", "vendedor", "PUT", "/vendedores/1",
         marcos({{"desconto_max_pct", 100}}), 403, noRight + "desconto máximo)."},
        {"a salesperson lifting the limit on account", "vendedor", "PUT", "/vendedores/1",
         marcos({{"limite_venda_prazo", 0}}), 403, noRight + "limite de venda a prazo)."},
        {"a salesperson setting a goal", "vendedor", "PUT", "/vendedores/1", marcos({{"meta_mensal", 1}}), 403,
         noRight + "meta mensal)."},
        {"a salesperson leaving the terms out", "vendedor", "PUT", "/vendedores/1",
         {{"nome", "Marcos Oliveira"}, {"unidade_id", 1}}, 403,
         noRight + "comissão padrão, comissão máxima, desconto máximo, limite de venda a prazo)."},
        {"a salesperson changing the phone, terms as stored", "vendedor", "PUT", "/vendedores/1",
         marcos({{"telefone", "(11) 4444-1111"}}), 200, ""},
        {"a cashier creating a seller with a discount", "caixa", "POST", "/vendedores",
         {{"nome", "Novo"}, {"unidade_id", 1}, {"desconto_max_pct", 100}}, 403, noRight + "desconto máximo)."},
        {"a cashier creating one never on account", "caixa", "POST", "/vendedores",
         {{"nome", "Novo"}, {"unidade_id", 1}, {"permite_venda_prazo", false}}, 403, noRight + "venda a prazo)."},
        {"a cashier creating one on the defaults", "caixa", "POST", "/vendedores", {{"nome", "Novo"}, {"unidade_id", 1}},
         201, ""},
        {"a cashier creating one for every unit", "caixa", "POST", "/vendedores",
         {{"nome", "Novo"}, {"unidade_id", nullptr}}, 403, toEvery},
        {"a salesperson changing a shared seller's phone", "vendedor", "PUT", "/vendedores/4",
         patricia({{"telefone", "(11) 4444-1111"}}), 403, shared},
        {"a manager of one store taking a shared seller over", "gerente", "PUT", "/vendedores/4",
         patricia({{"unidade_id", 1}}), 403, shared},
        {"a manager of one store raising a shared seller's commission", "gerente", "PUT", "/vendedores/4",
         patricia({{"comissao_pct", 3}}), 403, shared},
        {"a manager of one store giving a seller every unit", "gerente", "PUT", "/vendedores/1",
         marcos({{"unidade_id", nullptr}}), 403, toEvery},
        {"a manager of one store creating a seller for every unit", "gerente", "POST", "/vendedores",
         {{"nome", "Novo"}, {"unidade_id", nullptr}}, 403, toEvery},
        {"another store's seller is not found", "gerente", "PUT", "/vendedores/3", {{"nome", "Rafael Gomes"}}, 404,
         "Vendedor não encontrado."},
        {"a manager setting a commission in their store", "gerente", "PUT", "/vendedores/1",
         marcos({{"telefone", "(11) 4444-1111"}, {"comissao_pct", 5}, {"desconto_max_pct", 12.5}}), 200, ""},
        {"a manager creating a seller with terms", "gerente", "POST", "/vendedores",
         {{"nome", "Novo"}, {"unidade_id", 1}, {"comissao_pct", 3}, {"comissao_max_pct", 4}}, 201, ""},
        {"the administrator changing a shared seller's terms", "admin", "PUT", "/vendedores/4",
         patricia({{"comissao_pct", 2}}), 200, ""},
    };
    // A picture of all sellers in one text, to show that a refusal changed nothing in any of them.
    // The inner query sorts by id so that two pictures can be compared.
    const auto sellers = [&] {
        // COALESCE keeps the sellers of every unit in the picture: with a NULL unit their whole
        // entry would be NULL, and GROUP_CONCAT skips those without a word.
        return text("SELECT GROUP_CONCAT(id || ':' || COALESCE(unidade_id, '-') || ':' || telefone || ':' || "
                    "comissao_pct || ':' || comissao_max_pct || ':' || desconto_max_pct || ':' || limite_venda_prazo || "
                    "':' || permite_venda_prazo || ':' || meta_mensal, ' ') FROM (SELECT * FROM vendedores ORDER BY id)");
    };
    for (const auto& c : cases) {
        // Taken again before each request, since the accepted rows in between do change the table.
        const std::string before = sellers();
        const auto answer = call(c.method, c.target, token(c.user), c.body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        // An accepted row is only checked by its status here; what such rows stored is read once
        // after the loop.
        if (c.status >= 400) {
            EXPECT_EQ(answer.body.value("detail", ""), c.detail) << c.name;
            EXPECT_EQ(sellers(), before) << c.name;
        }
    }
    // The phone, the 5 % and the 12.5 % of the manager's accepted change, stored as 500 and 1250.
    // Any of the refused attempts, such as the commission of 100 %, would have shown up here as
    // another number.
    EXPECT_EQ(text("SELECT telefone || '|' || comissao_pct || '|' || desconto_max_pct FROM vendedores WHERE id = 1"),
              "(11) 4444-1111|500|1250");
    // The administrator's 2 %. The 3 % that the manager of one store tried for the same seller
    // would read 300.
    EXPECT_EQ(integer("SELECT comissao_pct FROM vendedores WHERE id = 4"), 200);
}

// A counter sale keeps what each item cost when it was sold: coffee costs
// 11.90 now, and a later change of cost does not move it.
TEST_F(SellerTest, ASaleKeepsWhatItsItemsCostWhenSold) {
    // Sold at the catalogue price, so the seller's terms do not come into play.
    const auto sold = call("POST", "/vendas", token("caixa"), posSale(kMarcos, json::array({line(2, 18.9)})));
    ASSERT_EQ(sold.status, 201) << sold.text;
    // Costs are in cents: this raises coffee from 11.90 to 15.00 after the sale was made.
    exec("UPDATE produtos SET custo = 1500 WHERE id = 1");
    // dump writes the id as bare digits, ready for the query. The sale has a single line, so one
    // value comes back, and it is the cost of one unit: 1190, not the 2380 of the two sold.
    EXPECT_EQ(integer("SELECT custo_unitario FROM venda_itens WHERE venda_id = " + sold.body["venda_id"].dump()), 1190);
}

}  // namespace
}  // namespace mervana::service::testing
