// The price table: a unit's active products with cost, price, supplier and
// balance, and its filters.

#include "service/tests/support/service_fixture.hpp"

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// The helpers wrap GET requests to /tabela-precos and read the answered array. Queries are
// appended as written, so callers percent-encode accents themselves. The default user, estoquista,
// is refused for unit 1; tests of that unit pass another user.
class PriceTableTest : public ServiceTest {
protected:
    Answer table(const std::string& query, const std::string& user = "estoquista") const {
        return call("GET", "/tabela-precos?" + query, token(user));
    }
    // Keeps the order of the answer, so comparing the result with a vector checks the sorting as
    // well as the content.
    static std::vector<std::string> codes(const Answer& answer) {
        std::vector<std::string> out;
        for (const auto& row : answer.body) out.push_back(row["codigo"]);
        return out;
    }
    // An unlisted code gives a null json. Indexing that null by key yields null again, so a
    // comparison fails in the ordinary way, while get<double>() on it throws and ends the test.
    static json row(const Answer& answer, const std::string& code) {
        for (const auto& r : answer.body)
            if (r["codigo"] == code) return r;
        return nullptr;
    }
};

TEST_F(PriceTableTest, ARowCarriesCodeNameCategorySupplierStockCostAndPrice) {
    // Demo: coffee P0001 costs 11.90 and sells for 18.90, with 66 + 79 units
    // in Loja Shopping; supplier 9 is Distribuidora Alimentos SP.
    exec("UPDATE produtos SET fornecedor_principal_id = 9 WHERE id = 1");
    // Written straight to the table to store an empty unit of measure, which the answer must then
    // fill in.
    exec("UPDATE produtos SET unidade = '' WHERE id = 2");
    const auto answer = table("unidade_id=2");
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(answer.body.size(), 50u);
    // Comparing the whole object makes an extra member fail just as a missing one does. The
    // balance adds both deposits, 66 + 79 = 145, and the json library compares numbers by value,
    // so 145 and 145.0 are equal.
    EXPECT_EQ(row(answer, "P0001"), json({{"id", 1},
                                          {"codigo", "P0001"},
                                          {"nome", "Café torrado 500 g"},
                                          {"categoria", "Mercearia"},
                                          {"unidade", "UN"},
                                          {"fornecedor", "Distribuidora Alimentos SP"},
                                          {"estoque", 145},
                                          {"custo", 11.9},
                                          {"preco", 18.9}}));
    EXPECT_EQ(row(answer, "P0002")["unidade"], "UN") << "an empty unit of measure reads UN";
    EXPECT_EQ(row(answer, "P0002")["fornecedor"], "");
    // Cheese by the kilo, a fraction of a cent never shows: 32.00 and 49.90.
    EXPECT_EQ(row(answer, "P0010")["unidade"], "KG");
    EXPECT_DOUBLE_EQ(row(answer, "P0010")["custo"].get<double>(), 32);
    EXPECT_DOUBLE_EQ(row(answer, "P0010")["preco"].get<double>(), 49.9);
    // A service is priced and holds no stock.
    EXPECT_DOUBLE_EQ(row(answer, "P0050")["estoque"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(row(answer, "P0050")["preco"].get<double>(), 8);
    // The balance is the requested unit's: 40 + 53 units in Loja Centro.
    EXPECT_DOUBLE_EQ(row(table("unidade_id=1", "gerente"), "P0001")["estoque"].get<double>(), 93);
}

TEST_F(PriceTableTest, FiltersNarrowTheListAndInactiveProductsStayOut) {
    exec("UPDATE produtos SET fornecedor_principal_id = 10 WHERE id IN (9, 11)");
    exec("UPDATE produtos SET ativo = 0 WHERE id = 12");
    // The searches arrive encoded: "+p0034+" becomes the code between spaces and must still find
    // P0034, in lower case and untrimmed. "50%25" becomes "50%" and must find nothing; read as a
    // LIKE pattern it would match the coffee, whose name holds "500 g". Supplier 9 has no product
    // here because the assignment made in the previous test does not carry over.
    const struct {
        const char* query;
        std::vector<std::string> expected;  // in name order
    } cases[] = {
        // Laticínios: milk, cheese, butter, yoghurt (inactive), cream cheese.
        {"unidade_id=1&categoria=Latic%C3%ADnios", {"P0009", "P0011", "P0010", "P0013"}},
        {"unidade_id=1&fornecedor_id=10", {"P0009", "P0011"}},
        {"unidade_id=1&categoria=Latic%C3%ADnios&fornecedor_id=10&busca=manteiga", {"P0011"}},
        {"unidade_id=1&busca=QUEIJO", {"P0010"}},
        {"unidade_id=1&busca=+p0034+", {"P0034"}},
        {"unidade_id=1&busca=7891000000034", {"P0034"}},
        {"unidade_id=1&busca=iogurte", {}},
        {"unidade_id=1&busca=50%25", {}},
        {"unidade_id=1&categoria=Nada", {}},
        {"unidade_id=1&fornecedor_id=9", {}},
    };
    for (const auto& c : cases) {
        const auto answer = table(c.query, "gerente");
        // Stops at the first refusal, because codes expects an array of rows and would throw on an
        // error object.
        ASSERT_EQ(answer.status, 200) << c.query << ": " << answer.text;
        EXPECT_EQ(codes(answer), c.expected) << c.query;
    }
    // The two encoded spaces trim to nothing, so the list is unfiltered: 50 products less the one
    // made inactive above is 49.
    EXPECT_EQ(table("unidade_id=1&busca=%20%20", "gerente").body.size(), 49u) << "a blank search is no search";
}

TEST_F(PriceTableTest, OnlyWhoViewsProductsOfTheUnitReadsIt) {
    // A refusal by unit or permission is 403; a missing unit or a supplier that is not a number is
    // a malformed query, 400.
    const struct {
        const char* user;
        const char* query;
        int status;
    } cases[] = {
        {"estoquista", "unidade_id=1", 403},  // serves Loja Shopping only
        {"financeiro", "unidade_id=1", 403},  // does not view products
        {"caixa", "unidade_id=1", 200},
        {"estoquista", "", 400},
        {"estoquista", "unidade_id=2&fornecedor_id=x", 400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table(c.query, c.user).status, c.status) << c.user << " " << c.query;
}

TEST_F(PriceTableTest, ItsFiltersListTheCategoriesInUseAndTheActiveSuppliers) {
    // Emptying this category leaves no product in Frios, so it must drop out of the list below,
    // and the empty text that replaced it must not appear as a category either.
    exec("UPDATE produtos SET categoria = '' WHERE categoria = 'Frios'");
    exec("UPDATE contatos SET ativo = 0 WHERE nome = 'Limpa Tudo Atacado'");
    const auto categories = call("GET", "/produtos-v28/categorias", token("caixa"));
    ASSERT_EQ(categories.status, 200) << categories.text;
    EXPECT_EQ(categories.body, json({"Açougue", "Bebidas", "Higiene", "Hortifrúti", "Laticínios", "Limpeza", "Mercearia",
                                     "Padaria", "Serviços", "Utilidades"}));
    const auto suppliers = call("GET", "/fornecedores", token("estoquista"));
    ASSERT_EQ(suppliers.status, 200) << suppliers.text;
    std::vector<std::string> names;
    for (const auto& s : suppliers.body) names.push_back(s["nome"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Distribuidora Alimentos SP", "Hortifrúti Ceasa", "Laticínios Serra Verde"}));
    EXPECT_EQ(suppliers.body[0]["id"], 9);
    // Finance picks suppliers for its accounts but does not view products.
    EXPECT_EQ(call("GET", "/fornecedores", token("financeiro")).status, 200);
    EXPECT_EQ(call("GET", "/produtos-v28/categorias", token("financeiro")).status, 403);
}

}  // namespace
}  // namespace mervana::service::testing
