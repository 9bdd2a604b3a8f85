// The emitter settings: defaults, saving, bounds, the production gate and
// the NFC-e's security code, which is kept sealed and never answered.

#include "service/src/fiscal/csc_seal.hpp"
#include "service/tests/support/service_fixture.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Drives GET and PUT /fiscal/config through the service fixture, then reads the table, the
// activity log and the key file to confirm what a request left behind. The tests count on starting
// from the defaults, since several compare with values that nothing in them has saved. A save may
// carry a few keys, so a case sends just the ones it is about. Where a state cannot be reached by
// a PUT, the test sets it by SQL first.
class FiscalConfigTest : public ServiceTest {
protected:
    // Hands back the whole answer without checking the status, so accepted and refused saves go
    // through the same helper.
    Answer save(const json& body, const std::string& user = "admin") const {
        return call("PUT", "/fiscal/config", token(user), body);
    }
};

TEST_F(FiscalConfigTest, ANewCompanyReadsTheDefaults) {
    const auto answer = call("GET", "/fiscal/config", token("admin"));
    ASSERT_EQ(answer.status, 200) << answer.text;
    const json expected = {{"habilitado", false},  {"ambiente", "HOMOLOGACAO"}, {"producao_disponivel", false},
                           {"modelo", 55},         {"serie", 1},                {"proximo_numero", 1},
                           {"inscricao_estadual", ""}, {"crt", 1},               {"uf", "PA"},
                           {"codigo_municipio", ""}, {"municipio", ""},         {"logradouro", ""},
                           {"numero", ""},         {"complemento", ""},         {"bairro", ""},
                           {"cep", ""},            {"cfop_interno", "5102"},    {"cfop_interestadual", "6102"},
                           {"natureza_operacao", "VENDA DE MERCADORIA"},       {"certificado_configurado", false},
                           {"csc_configurado", false}};
    // Compares key by key, so a key added to the answer later does not fail this test.
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(answer.body[key], value) << key;
    // The key itself must be absent, not just empty; csc_configurado is what tells a client that a
    // code is stored.
    EXPECT_FALSE(answer.body.contains("csc"));
}

TEST_F(FiscalConfigTest, SavingKeepsEveryKeyAndIgnoresTheReadOnlyOnes) {
    // Apart from ambiente, the writable values differ from the defaults, so a save that dropped
    // one would show up in the read below.
    const json body = {{"habilitado", true},       {"ambiente", "HOMOLOGACAO"}, {"modelo", 65},
                       {"serie", 0},               {"proximo_numero", 1234},    {"inscricao_estadual", "111222333444"},
                       {"crt", 3},                 {"uf", "sp"},                {"codigo_municipio", "3550308"},
                       {"municipio", "São Paulo"}, {"logradouro", "Rua das Flores"}, {"numero", "120"},
                       {"complemento", "Loja 2"},  {"bairro", "Centro"},        {"cep", "01010-000"},
                       {"cfop_interno", "5405"},   {"cfop_interestadual", "6108"},
                       {"natureza_operacao", "VENDA"},
                       // read only: never set by a client
                       {"producao_disponivel", true}, {"certificado_configurado", true},
                       {"certificado_subject", "CN=Falso"}};
    const auto answer = save(body);
    ASSERT_EQ(answer.status, 200) << answer.text;
    const auto read = call("GET", "/fiscal/config", token("admin")).body;
    // uf is left out because it does not come back as sent; it has its own check below.
    for (const char* key : {"habilitado", "modelo", "serie", "proximo_numero", "inscricao_estadual", "crt",
                            "codigo_municipio", "municipio", "logradouro", "numero", "complemento", "bairro", "cep",
                            "cfop_interno", "cfop_interestadual", "natureza_operacao"})
        EXPECT_EQ(read[key], body[key]) << key;
    // Sent as "sp", so this shows the state is put in capitals on saving.
    EXPECT_EQ(read["uf"], "SP");
    // The read-only keys were sent with other values and the save still answered 200: they are
    // ignored, not refused.
    EXPECT_EQ(read["producao_disponivel"], false);
    EXPECT_EQ(read["certificado_configurado"], false);
    EXPECT_EQ(read["certificado_subject"], "");
    // Counted before the second save, which could add a line of its own.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE operacao = 'Configuração fiscal salva'"), 1);

    // A key left out keeps its value.
    ASSERT_EQ(save({{"serie", 7}}).status, 200);
    const auto after = call("GET", "/fiscal/config", token("admin")).body;
    EXPECT_EQ(after["serie"], 7);
    // 1234 comes from the first save; falling back to the default would give 1.
    EXPECT_EQ(after["proximo_numero"], 1234);
}

TEST_F(FiscalConfigTest, ValuesOutOfBoundsAreRefusedAndNothingChanges) {
    // A body breaks one rule at a time, so the message expected is the one for that rule. The
    // lengths sit one past the limit: "01010-0000" has 10 characters against 9, and the nature of
    // operation 61 against 60.
    const struct {
        json body;
        std::string detail;
    } cases[] = {
        {{{"serie", 1000}}, "A série deve estar entre 0 e 999."},
        {{{"serie", -1}}, "A série deve estar entre 0 e 999."},
        {{{"proximo_numero", 0}}, "O próximo número deve estar entre 1 e 999999999."},
        {{{"proximo_numero", 1000000000}}, "O próximo número deve estar entre 1 e 999999999."},
        {{{"modelo", 56}}, "O modelo deve ser 55 (NF-e) ou 65 (NFC-e)."},
        {{{"crt", 0}}, "O CRT deve estar entre 1 e 4."},
        {{{"crt", 5}}, "O CRT deve estar entre 1 e 4."},
        {{{"uf", "XX"}}, "UF do emitente inválida: informe a sigla de um dos 27 estados."},
        {{{"uf", ""}}, "UF do emitente inválida: informe a sigla de um dos 27 estados."},
        {{{"cep", "01010-0000"}}, "O CEP deve ter no máximo 9 caracteres."},
        {{{"natureza_operacao", std::string(61, 'V')}}, "A natureza da operação deve ter no máximo 60 caracteres."},
        {{{"ambiente", "TESTE"}}, "O ambiente deve ser HOMOLOGACAO ou PRODUCAO."},
        {{{"habilitado", "sim"}}, "O campo habilitado deve ser verdadeiro ou falso."},
        {{{"csc_id", "1a"}}, "O identificador do CSC deve ter só números."},
    };
    for (const auto& c : cases) {
        const auto answer = save(c.body);
        EXPECT_EQ(answer.status, 422) << c.body.dump();
        // value() gives "" when detail is absent, so a body without it fails the comparison
        // instead of throwing.
        EXPECT_EQ(answer.body.value("detail", ""), c.detail) << c.body.dump();
    }
    // The edges themselves are taken.
    EXPECT_EQ(save({{"serie", 999}, {"proximo_numero", 999999999}}).status, 200);
    // With the refusals above, this pins both ends: serie takes 0 and 999 but not -1 or 1000, and
    // proximo_numero takes 1 and 999999999 but not 0 or 1000000000.
    EXPECT_EQ(save({{"serie", 0}, {"proximo_numero", 1}}).status, 200);
    EXPECT_EQ(save({{"cep", "01010-000"}, {"natureza_operacao", std::string(60, 'V')}}).status, 200);
}

TEST_F(FiscalConfigTest, ProductionOpensOnlyAfterHomologation) {
    // 409 and not 422: PRODUCAO is a valid value, but the company's state does not allow it yet.
    const auto refused = save({{"ambiente", "PRODUCAO"}});
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body.value("detail", ""),
              "O ambiente de produção só é liberado depois de uma NF-e autorizada em homologação.");
    EXPECT_EQ(text("SELECT ambiente FROM fiscal_config"), "HOMOLOGACAO");

    // Set by SQL because a PUT ignores producao_disponivel.
    exec("UPDATE fiscal_config SET producao_disponivel = 1");
    const auto taken = save({{"ambiente", "PRODUCAO"}});
    EXPECT_EQ(taken.status, 200) << taken.text;
    EXPECT_EQ(taken.body["ambiente"], "PRODUCAO");
}

TEST_F(FiscalConfigTest, OnlyTheAdministratorReadsOrSavesIt) {
    for (const char* user : {"gerente", "caixa", "financeiro"}) {
        EXPECT_EQ(call("GET", "/fiscal/config", token(user)).status, 403) << user;
        // serie 2 is within bounds, so the refusal can come from the user's role and not from the
        // value.
        EXPECT_EQ(save({{"serie", 2}}, user).status, 403) << user;
    }
    EXPECT_EQ(call("GET", "/fiscal/config").status, 401);
    // Still the default 1, so none of the refused saves with 2 was written.
    EXPECT_EQ(text("SELECT serie FROM fiscal_config"), "1");
}

TEST_F(FiscalConfigTest, TheSecurityCodeIsSealedAndNeverAnswered) {
    const std::string csc = "A1B2C3D4-E5F6-7788-99AA-BBCCDDEEFF00";
    ASSERT_EQ(save({{"csc_id", "000001"}, {"csc", csc}}).status, 200);
    const auto read = call("GET", "/fiscal/config", token("admin"));
    EXPECT_EQ(read.body["csc_configurado"], true);
    EXPECT_EQ(read.body["csc_id"], "000001");
    // Searches the raw text, so the code would be found under whatever key it was answered.
    EXPECT_EQ(read.text.find(csc), std::string::npos);

    const std::string sealed = text("SELECT csc_selado FROM fiscal_config");
    EXPECT_EQ(sealed.find(csc), std::string::npos);
    // Opening gives the code back, so the column holds something reversible and not a hash.
    EXPECT_EQ(openCsc(config_.dataDir, sealed), csc);
    // Looks for the first eight characters, which also catches a log line that cut the code short.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE descricao LIKE '%A1B2C3D4%'"), 0);

    struct stat info {};
    // Saving a code must have left the key file behind; without it the mode below would mean
    // nothing, hence the ASSERT.
    ASSERT_EQ(::stat((config_.dataDir + "/fiscal-csc.key").c_str(), &info), 0);
    // The mask drops the file type bits; 0600 lets the owner read and write and gives nobody else
    // access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // An absent or empty code keeps the stored one.
    ASSERT_EQ(save({{"csc", ""}, {"serie", 3}}).status, 200);
    // Compares the sealed text itself, so sealing an empty code over it would fail here.
    EXPECT_EQ(text("SELECT csc_selado FROM fiscal_config"), sealed);
    // Another directory's key does not open it.
    TempDir other;
    // Sealing here first gives this directory a key, so the failure below comes from a different
    // key and not from a missing one.
    sealCsc(other.path(), "outro");
    EXPECT_THROW(openCsc(other.path(), sealed), std::runtime_error);
}

}  // namespace
}  // namespace mervana::service::testing
