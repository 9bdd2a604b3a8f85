/*
 * Decides what a user may do from a role and the user's own exceptions. The catalogue lists the
 * known permission keys, and a second table gives each role but ADMIN its default set.
 * effectivePermissions walks the catalogue, asks profileAllows for the default and lets an
 * exception replace it. ADMIN is handled in code rather than in the table, so it gains new
 * permissions without an edit.
 */
#include "service/src/auth/permissions.hpp"

#include <algorithm>
#include <set>

namespace mervana::service {

// The keys are repeated as plain strings in the role defaults, and nothing compares the two lists.
// Renaming a key here alone would take it away from the roles that had it, because
// effectivePermissions looks up only catalogue keys.
const std::vector<PermissionInfo>& permissionCatalogue() {
    static const std::vector<PermissionInfo> catalogue = {
        {"dashboard", "Ver o painel de visão geral"},
        {"relatorios_ver", "Ver relatórios"},
        {"produtos_ver", "Ver produtos e estoque"},
        {"produtos_cadastrar", "Cadastrar produtos"},
        {"produtos_editar", "Editar produtos"},
        {"produtos_excluir", "Excluir ou desativar produtos"},
        {"estoque_ajustar", "Ajustar estoque"},
        {"estoque_transferir", "Transferir estoque entre lojas"},
        {"clientes_ver", "Ver clientes"},
        {"clientes_cadastrar", "Cadastrar clientes"},
        {"clientes_editar", "Editar clientes"},
        {"clientes_excluir", "Excluir clientes"},
        {"fornecedores_ver", "Ver fornecedores"},
        {"fornecedores_cadastrar", "Cadastrar fornecedores"},
        {"fornecedores_editar", "Editar fornecedores"},
        {"fornecedores_excluir", "Excluir fornecedores"},
        {"compras_ver", "Ver compras"},
        {"compras_criar", "Criar pedidos de compra"},
        {"compras_cancelar", "Cancelar compras"},
        {"pdv_vender", "Vender na frente de caixa"},
        {"vendas_ver", "Ver vendas"},
        {"vendas_cancelar", "Cancelar vendas"},
        {"vendas_desconto", "Conceder descontos"},
        {"vendedores_gerenciar", "Definir comissões e limites de vendedores"},
        {"caixa_ver", "Ver o caixa"},
        {"caixa_abrir", "Abrir o caixa"},
        {"caixa_fechar", "Fechar o caixa"},
        {"caixa_movimentar", "Suprimento e sangria de caixa"},
        {"financeiro_ver", "Ver o financeiro"},
        {"financeiro_cadastrar", "Lançar contas"},
        {"financeiro_editar", "Editar e baixar contas"},
        {"financeiro_excluir", "Excluir contas"},
        {"empresa_editar", "Editar dados da empresa e lojas"},
        {"usuarios_administrar", "Administrar usuários e permissões"},
        {"atividades_ver", "Ver o registro de atividades"},
        {"backup_administrar", "Administrar backups"},
        {"configuracoes_editar", "Editar configurações"},
    };
    return catalogue;
}

bool isPermissionKey(std::string_view key) {
    const auto& c = permissionCatalogue();
    return std::any_of(c.begin(), c.end(), [&](const PermissionInfo& p) { return key == p.key; });
}

namespace {

// What each role does in a shop, before anyone tailors it.
const std::map<std::string, std::set<std::string>, std::less<>>& profileDefaults() {
    // The transparent std::less<> lets roles be looked up by string_view without building a
    // string. GERENTE lacks six keys: deleting suppliers, deleting accounts, and managing company
    // data, users, backups and settings.
    static const std::map<std::string, std::set<std::string>, std::less<>> defaults = {
        {"GERENTE",
         {"dashboard", "relatorios_ver", "produtos_ver", "produtos_cadastrar", "produtos_editar",
          "produtos_excluir", "estoque_ajustar", "estoque_transferir", "clientes_ver", "clientes_cadastrar",
          "clientes_editar", "clientes_excluir", "fornecedores_ver", "fornecedores_cadastrar",
          "fornecedores_editar", "compras_ver", "compras_criar", "compras_cancelar", "pdv_vender",
          "vendas_ver", "vendas_cancelar", "vendas_desconto", "vendedores_gerenciar", "caixa_ver", "caixa_abrir",
          "caixa_fechar", "caixa_movimentar", "financeiro_ver", "financeiro_cadastrar", "financeiro_editar",
          "atividades_ver"}},
        {"CAIXA",
         {"pdv_vender", "vendas_ver", "clientes_ver", "clientes_cadastrar", "produtos_ver", "caixa_ver",
          "caixa_abrir", "caixa_fechar", "caixa_movimentar"}},
        {"VENDEDOR",
         {"dashboard", "pdv_vender", "vendas_ver", "clientes_ver", "clientes_cadastrar", "clientes_editar",
          "produtos_ver"}},
        {"ESTOQUISTA",
         {"produtos_ver", "produtos_cadastrar", "produtos_editar", "estoque_ajustar", "estoque_transferir",
          "fornecedores_ver", "compras_ver", "compras_criar"}},
        {"FINANCEIRO",
         {"dashboard", "relatorios_ver", "financeiro_ver", "financeiro_cadastrar", "financeiro_editar",
          "financeiro_excluir", "clientes_ver", "fornecedores_ver", "compras_ver", "vendas_ver", "caixa_ver"}},
    };
    return defaults;
}

}  // namespace

// ADMIN has no row in the defaults, so it is named here. The comparison is exact, so "admin" is
// not a role.
bool isProfile(std::string_view perfil) { return perfil == "ADMIN" || profileDefaults().count(perfil) > 0; }

bool profileAllows(std::string_view perfil, std::string_view key) {
    // Holds for any key, even one the catalogue does not list; isPermissionKey is the check for
    // that.
    if (perfil == "ADMIN") return true;
    const auto it = profileDefaults().find(perfil);
    // An unknown role is allowed nothing. The inner sets use the ordinary comparison, so the key
    // has to become a std::string first.
    return it != profileDefaults().end() && it->second.count(std::string(key)) > 0;
}

std::map<std::string, bool> effectivePermissions(std::string_view perfil,
                                                 const std::map<std::string, bool>& own) {
    std::map<std::string, bool> result;
    for (const auto& p : permissionCatalogue()) {
        bool allowed = profileAllows(perfil, p.key);
        // An exception works both ways: a VENDEDOR with vendas_desconto true and dashboard false
        // gains discounts and loses the dashboard, while clientes_ver keeps its default of true.
        // Exceptions are ignored for ADMIN, which therefore cannot be locked out by one.
        if (perfil != "ADMIN")
            if (const auto it = own.find(p.key); it != own.end()) allowed = it->second;
        // Refused permissions are stored as false rather than left out, so the result has an entry
        // for every catalogue key. Exceptions for keys outside the catalogue never reach it.
        result[p.key] = allowed;
    }
    return result;
}

}  // namespace mervana::service
