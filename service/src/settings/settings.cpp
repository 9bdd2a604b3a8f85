/*
 * Looks a setting up in `configuracoes` and falls back on a built-in table of defaults.
 * settingIsYes() builds on settingValue(), which builds on settingDefault(), so they agree on the
 * value in force. The database is asked on each call for a value; nothing is cached here.
 */
#include "service/src/settings/settings.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace mervana::service {
namespace {

// Defaults of the settings the business rules read so far.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kDefaults{{
    {"compra_atualiza_custo", "SIM"},
    {"compra_gera_financeiro", "SIM"},
    {"compra_recalcula_preco_margem", "NAO"},
    {"estoque_negativo", "NAO"},
    {"exigir_caixa_aberto", "SIM"},
    {"fin_categoria_compras", "FORNECEDOR"},
    {"fin_categoria_vendas", "VENDAS"},
    {"fuso_horario", "America/Sao_Paulo"},  // the shop's time zone, company-wide
    {"venda_gera_financeiro", "SIM"},
}};

}  // namespace

std::string_view settingDefault(std::string_view key) {
    for (const auto& [name, value] : kDefaults)
        if (name == key) return value;
    return "";
}

// With no unit, 0 is bound, so IN (0, 0) finds the company-wide row alone.
std::string settingValue(Sql& sql, std::string_view key, std::optional<std::int64_t> unit) {
    // A unit's own value (unidade_id > 0) wins over the company-wide one (0).
    const auto row = sql.one(
        "SELECT valor FROM configuracoes WHERE chave = ? AND unidade_id IN (0, ?) ORDER BY unidade_id DESC LIMIT 1",
        std::string(key), unit.value_or(0));
    // A stored row wins even when its text is empty; the default is for a key with no row.
    if (row) return row->text("valor");
    return std::string(settingDefault(key));
}

bool settingIsYes(Sql& sql, std::string_view key, std::optional<std::int64_t> unit) {
    std::string value = settingValue(sql, key, unit);
    // std::toupper needs a value in the range of unsigned char, hence the lambda's parameter type.
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::toupper(c); });
    return value == "SIM" || value == "S" || value == "1" || value == "TRUE";
}

}  // namespace mervana::service
