// Searches match without regard to case or accents: the folding itself, and
// the three lists that search product names.

#include "service/src/db/search_fold.hpp"
#include "service/tests/support/service_fixture.hpp"

#include <cctype>

namespace mervana::service::testing {
namespace {

TEST(SearchFold, LowerCaseWithoutAccents) {
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"Açúcar", "acucar"},
        {"FEIJÃO", "feijao"},
        {"Pão Francês", "pao frances"},
        {"ÓLEO ÀÉÎÕÜ ÿ", "oleo aeiou y"},
        {"Muçarela", "mucarela"},
        {"Straße", "strasse"},
        {"Æther", "aether"},
        {"a\xcc\x81gua", "agua"},             // "á" written as a + combining acute
        {"100% ação_1", "100% acao_1"},       // LIKE's own characters stay
        {"× ÷ € 日本", "× ÷ € 日本"},           // not letters to fold, kept
        {"abc\xff\xc3", "abc\xff\xc3"},       // bytes that are not UTF-8, kept
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(foldForSearch(c.text), c.folded) << c.text;
}

// Percent-encoded as a browser sends a query value.
std::string urlEncoded(const std::string& text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

class ProductSearchTest : public ServiceTest {
protected:
    std::vector<std::string> names(const std::string& path, const char* key = "nome") const {
        const auto answer = call("GET", path, token("gerente"));
        EXPECT_EQ(answer.status, 200) << answer.text;
        std::vector<std::string> out;
        for (const auto& row : answer.body) out.push_back(row.value(key, std::string()));
        return out;
    }
};

// Demo: "Açúcar cristal 1 kg" (P0002), "Feijão carioca 1 kg", "Pão francês"
// and "Pão de forma"; the adjustment below gives sugar a movement.
TEST_F(ProductSearchTest, NamesAreFoundTypedWithoutAccentsOrInAnotherCase) {
    const auto adjusted = call("POST", "/estoque/ajuste", token("gerente"),
                               {{"unidade_id", 1}, {"deposito_id", 1}, {"produto_id", 2}, {"quantidade", 1},
                                {"tipo", "ENTRADA"}, {"observacao", "Conferência"}});
    ASSERT_LT(adjusted.status, 300) << adjusted.text;
    const struct {
        const char* search;
        std::vector<std::string> found;
    } cases[] = {
        {"acucar", {"Açúcar cristal 1 kg"}},
        {"AÇÚCAR", {"Açúcar cristal 1 kg"}},
        {"feijao", {"Feijão carioca 1 kg"}},
        {"pao", {"Pão de forma", "Pão francês"}},
        {"pão f", {"Pão francês"}},
    };
    for (const auto& c : cases) {
        const std::string query = "busca=" + urlEncoded(c.search);
        EXPECT_EQ(names("/produtos-v28?unidade_id=1&categoria=&mostrar_inativos=false&" + query), c.found)
            << c.search;
        EXPECT_EQ(names("/tabela-precos?unidade_id=1&" + query), c.found) << c.search;
    }
    EXPECT_EQ(names("/estoque-v28/movimentos?unidade_id=1&tipo=TODOS&origem=AJUSTE&busca=acucar", "produto"),
              std::vector<std::string>{"Açúcar cristal 1 kg"});
}

}  // namespace
}  // namespace mervana::service::testing
