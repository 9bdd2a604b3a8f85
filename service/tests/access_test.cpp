// What each profile may do, per-user permission settings, and the unit a
// single-store user is kept to.

#include "service/src/auth/permissions.hpp"
#include "service/tests/support/service_fixture.hpp"

#include <algorithm>
#include <array>

namespace mervana::service::testing {
namespace {

// Builds the smallest sale the tests need: one piece of product 1, paid by PIX, in the given unit.
// The item list goes through json::array so that itens stays a list although it holds a single
// object.
nlohmann::json pixSale(int unit) {
    return {{"unidade_id", unit},
            {"forma_pagamento", "PIX"},
            {"itens", nlohmann::json::array({{{"produto_id", 1}, {"quantidade", 1}}})}};
}

// Replaces the first occurrence only and returns a text without the placeholder unchanged, so it
// can be applied to targets that contain neither {u} nor {venda}. "/produtos?unidade_id={u}" with
// "2" becomes "/produtos?unidade_id=2".
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

using PermissionTest = ServiceTest;

TEST_F(PermissionTest, EachProfileReachesWhatItsDefaultsAllow) {
    // Each user is asked about its own unit, so only the permission decides.
    const struct {
        const char* user;
        int unit;
    } profiles[] = {{"admin", 1}, {"gerente", 1}, {"caixa", 1}, {"vendedor", 1}, {"estoquista", 2}, {"financeiro", 1}};
    const struct {
        const char* method;
        const char* target;  // {u}: the user's unit; {venda}: a sale of that unit
        // Matched to profiles by position alone. A profile added there needs a wider array here
        // and one more number in each row, because a status left out would silently be 0.
        std::array<int, 6> status;  // in the order of profiles
    } rows[] = {
        {"POST", "/vendas", {201, 201, 201, 201, 403, 403}},
        {"GET", "/produtos?unidade_id={u}", {200, 200, 200, 200, 200, 403}},
        {"GET", "/clientes", {200, 200, 200, 200, 403, 200}},
        {"GET", "/vendas?unidade_id={u}", {200, 200, 200, 200, 403, 200}},
        {"GET", "/vendas/{venda}", {200, 200, 200, 200, 403, 200}},
        {"GET", "/vendedores?unidade_id={u}", {200, 200, 200, 200, 403, 200}},
        {"GET", "/depositos?unidade_id={u}", {200, 200, 200, 200, 200, 200}},
        {"GET", "/me/permissoes", {200, 200, 200, 200, 200, 200}},
    };
    for (const auto& row : rows) {
        for (std::size_t p = 0; p < std::size(profiles); ++p) {
            const auto& [user, unit] = profiles[p];
            // The smallest id picks a sale that was there before the POST row added its own. Both
            // units therefore need at least one sale in the fixture's data, unit 2 above all,
            // since the only profile asked about it may not sell.
            const auto sale = integer("SELECT MIN(id) FROM vendas WHERE unidade_id = " + std::to_string(unit));
            std::string target = replaced(row.target, "{u}", std::to_string(unit));
            target = replaced(target, "{venda}", std::to_string(sale));
            // The sale is made in the user's own unit, so the 403 of estoquista and financeiro
            // comes from the missing permission and not from the unit.
            const auto body = std::string(row.method) == "POST" ? pixSale(unit) : nlohmann::json();
            const auto answer = call(row.method, target, token(user), body);
            EXPECT_EQ(answer.status, row.status[p]) << row.method << " " << target << " as " << user << ": " << answer.text;
        }
    }
}

TEST_F(PermissionTest, AdminHoldsEveryKeyAndOthersTheirProfiles) {
    const auto admin = call("GET", "/me/permissoes", token("admin")).body;
    const auto caixa = call("GET", "/me/permissoes", token("caixa")).body;
    // The number of keys is pinned here and again in OwnSettingsNeverReduceAnAdministrator; a
    // permission added to or dropped from the answer changes both places.
    ASSERT_EQ(admin.size(), 37u);
    ASSERT_EQ(caixa.size(), 37u);
    // With equal sizes, finding each of admin's keys in caixa's answer proves that both hold the
    // same set of keys. A profile without a right therefore gets the key with false rather than no
    // key.
    for (const auto& [key, allowed] : admin.items()) {
        EXPECT_EQ(allowed, true) << key;
        EXPECT_TRUE(caixa.contains(key)) << key;
    }
    EXPECT_EQ(caixa["pdv_vender"], true);
    EXPECT_EQ(caixa["dashboard"], false);
    EXPECT_EQ(caixa["usuarios_administrar"], false);
}

// A row in usuario_permissoes overrides the profile's default in both directions: caixa loses and
// regains a right it has by default, estoquista gains two it lacks.
TEST_F(PermissionTest, OwnSettingsTurnAProfileDefaultOffAndOn) {
    const auto caixa = integer("SELECT id FROM usuarios WHERE usuario = 'caixa'");
    // The values are the user's id, the permission's key and permitido, where 0 denies and 1
    // grants.
    exec("INSERT INTO usuario_permissoes VALUES (" + std::to_string(caixa) + ", 'pdv_vender', 0)");
    EXPECT_EQ(call("GET", "/me/permissoes", token("caixa")).body["pdv_vender"], false);
    EXPECT_EQ(call("POST", "/vendas", token("caixa"), pixSale(1)).status, 403);
    EXPECT_EQ(call("GET", "/clientes", token("caixa")).status, 200) << "clientes_ver still stands";

    // There is no condition on the key, so this grants whatever settings the user has stored; the
    // test needs it only for the pdv_vender row inserted above.
    exec("UPDATE usuario_permissoes SET permitido = 1 WHERE usuario_id = " + std::to_string(caixa));
    EXPECT_EQ(call("POST", "/vendas", token("caixa"), pixSale(1)).status, 201);

    const auto estoquista = integer("SELECT id FROM usuarios WHERE usuario = 'estoquista'");
    // By default this profile gets 403 for selling, for the sales list and for the client list.
    // Only two keys are granted here, so the 200 for /clientes further down has to come from one
    // of them and not from clientes_ver.
    exec("INSERT INTO usuario_permissoes VALUES (" + std::to_string(estoquista) + ", 'pdv_vender', 1), (" +
         std::to_string(estoquista) + ", 'vendas_ver', 1)");
    EXPECT_EQ(call("GET", "/me/permissoes", token("estoquista")).body["pdv_vender"], true);
    EXPECT_EQ(call("POST", "/vendas", token("estoquista"), pixSale(2)).status, 201);
    EXPECT_EQ(call("GET", "/vendas?unidade_id=2", token("estoquista")).status, 200);
    EXPECT_EQ(call("GET", "/clientes", token("estoquista")).status, 200) << "pdv_vender reads the client list";
}

TEST_F(PermissionTest, OwnSettingsNeverReduceAnAdministrator) {
    const auto admin = std::to_string(integer("SELECT id FROM usuarios WHERE usuario = 'admin'"));
    // Stores a denial for each key of the catalogue, so an administrator whose rights were read
    // from these rows would have none left.
    for (const auto& p : permissionCatalogue())
        exec("INSERT INTO usuario_permissoes VALUES (" + admin + ", '" + p.key + "', 0)");
    // The body is kept in a variable because items() only refers to the json it walks; called on a
    // temporary it would be left dangling.
    const auto permissions = call("GET", "/me/permissoes", token("admin")).body;
    ASSERT_EQ(permissions.size(), 37u);
    for (const auto& [key, allowed] : permissions.items()) EXPECT_EQ(allowed, true) << key;
    EXPECT_EQ(call("POST", "/vendas", token("admin"), pixSale(2)).status, 201);
    EXPECT_EQ(call("GET", "/vendas?unidade_id=2", token("admin")).status, 200);
}

using UnitScopeTest = ServiceTest;

TEST_F(UnitScopeTest, SingleUnitUserIsKeptToItsUnitAllUnitsUserIsNot) {
    const auto own = std::to_string(integer("SELECT MIN(id) FROM vendas WHERE unidade_id = 1"));
    const auto foreign = std::to_string(integer("SELECT MIN(id) FROM vendas WHERE unidade_id = 2"));
    const auto unitTwoSales = integer("SELECT COUNT(*) FROM vendas WHERE unidade_id = 2");
    // A till of unit 2 open, so its shift can be asked for by id.
    const auto opened = call("POST", "/caixa/abrir", token("gerente"),
                             {{"unidade_id", 2}, {"caixa_terminal_id", 3}, {"valor_abertura", 50}});
    ASSERT_EQ(opened.status, 201) << opened.text;
    // The movement and closing rows below need this id. Without the assertion above, a refused
    // opening would end in an exception from get instead of a readable failure.
    const auto shift = opened.body["caixa"]["id"].get<std::int64_t>();
    const struct {
        std::string method;
        std::string target;
        int caixa;  // CAIXA of unit 1
        int gerente;  // every unit
        // Rows that leave the body out send a null json, as the GET rows do.
        nlohmann::json body = nullptr;
    } rows[] = {
        {"GET", "/produtos?unidade_id=2", 403, 200},
        {"GET", "/depositos?unidade_id=2", 403, 200},
        {"GET", "/caixas-terminais?unidade_id=2", 403, 200},
        {"GET", "/vendas?unidade_id=2", 403, 200},
        {"GET", "/vendedores?unidade_id=2", 403, 200},
        {"GET", "/vendas/" + foreign, 403, 200},
        {"POST", "/vendas", 403, 201, pixSale(2)},
        {"GET", "/caixa/resumo?unidade_id=2&caixa_terminal_id=3", 403, 200},
        {"GET", "/caixas/historico?unidade_id=2", 403, 200},
        {"POST", "/caixa/abrir", 403, 409, {{"unidade_id", 2}, {"caixa_terminal_id", 3}}},
        {"POST", "/caixa/movimento", 403, 201, {{"caixa_id", shift}, {"tipo", "SUPRIMENTO"}, {"valor", 5}}},
        {"POST", "/caixa/fechar", 403, 200, {{"caixa_id", shift}, {"valor_fechamento", 55}}},
        {"GET", "/produtos?unidade_id=1", 200, 200},
        {"GET", "/vendas/" + own, 200, 200},
    };
    // The rows run in order and build on one another. Terminal 3 is already open, so opening it
    // again gives the manager 409; the supply must come before the closing; and 50 at opening plus
    // 5 supplied makes the 55 counted at closing.
    for (const auto& row : rows) {
        const auto& body = row.body;
        // The cashier asks first, while the shift is still open. After the manager's closing call,
        // a refusal might be due to the closed shift instead of the foreign unit.
        EXPECT_EQ(call(row.method, row.target, token("caixa"), body).status, row.caixa) << row.target << " as caixa";
        EXPECT_EQ(call(row.method, row.target, token("gerente"), body).status, row.gerente) << row.target << " as gerente";
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM vendas WHERE unidade_id = 2"), unitTwoSales + 1)
        << "only the manager's sale was recorded";
    // Counts the movements of all units, so it also shows that opening and closing a till add no
    // row to this table.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM caixa_movimentos"), 1) << "only the manager's supply was recorded";

    // The same rule from the other side: estoquista belongs to unit 2 and is refused unit 1.
    EXPECT_EQ(call("GET", "/produtos?unidade_id=1", token("estoquista")).status, 403);
    EXPECT_EQ(call("GET", "/produtos?unidade_id=2", token("estoquista")).status, 200);
}

TEST_F(UnitScopeTest, ProductStockCountsOnlyTheAskedUnitsDeposits) {
    for (int unit : {1, 2}) {
        const auto products = call("GET", "/produtos?unidade_id=" + std::to_string(unit), token("gerente"));
        ASSERT_EQ(products.status, 200);
        // The list is searched by id, so the test does not depend on the order of the products.
        // The end check below must stay an ASSERT, as the iterator is dereferenced after it.
        const auto coffee = std::find_if(products.body.begin(), products.body.end(),
                                         [](const nlohmann::json& p) { return p["id"] == 1; });
        ASSERT_NE(coffee, products.body.end());
        // Unit 1 is taken to own deposits 1 and 2, unit 2 deposits 3 and 4. Stock is stored in
        // thousandths, so 1500 in one deposit and 500 in the other must be reported as 2.0.
        const int first = unit == 1 ? 1 : 3;
        EXPECT_DOUBLE_EQ((*coffee)["estoque_nuvem"].get<double>(), (stock(1, first) + stock(1, first + 1)) / 1000.0) << unit;
    }
}

}  // namespace
}  // namespace mervana::service::testing
