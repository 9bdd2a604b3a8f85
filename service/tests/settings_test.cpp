// Settings in force: a unit's own value over the company-wide one over the
// built-in default.

#include "service/src/settings/settings.hpp"
#include "service/tests/support/service_fixture.hpp"

#include <gtest/gtest.h>

namespace mervana::service::testing {
namespace {

class SettingsTest : public ServiceTest {};

TEST_F(SettingsTest, AUnitsValueWinsOverTheCompanysWhichWinsOverTheDefault) {
    exec("INSERT INTO configuracoes (chave, unidade_id, valor) VALUES ('compra_gera_financeiro', 0, 'NAO'),"
         " ('compra_gera_financeiro', 2, 'sim'), ('fin_categoria_compras', 1, 'MERCADORIAS')");
    auto connection = db_->connect();
    Sql sql(*connection);
    const struct {
        const char* key;
        std::optional<std::int64_t> unit;
        const char* value;
        bool yes;
    } cases[] = {
        {"compra_gera_financeiro", std::nullopt, "NAO", false},  // company-wide
        {"compra_gera_financeiro", 1, "NAO", false},             // unit 1 has none of its own
        {"compra_gera_financeiro", 2, "sim", true},              // unit 2's own, any letter case
        {"compra_atualiza_custo", 1, "SIM", true},               // never stored: the default
        {"fin_categoria_compras", 1, "MERCADORIAS", false},
        {"fin_categoria_compras", 2, "FORNECEDOR", false},
        {"fuso_horario", std::nullopt, "America/Sao_Paulo", false},  // the shop's zone by default
        {"chave_que_nao_existe", 1, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settingValue(sql, c.key, c.unit), c.value) << c.key << " " << c.unit.value_or(0);
        EXPECT_EQ(settingIsYes(sql, c.key, c.unit), c.yes) << c.key << " " << c.unit.value_or(0);
    }
}

}  // namespace
}  // namespace mervana::service::testing
