// Administering users: the records, their passwords and status, and each
// user's own permission settings as the rest of the service then sees them.

#include "service/src/auth/permissions.hpp"
#include "service/tests/support/service_fixture.hpp"

#include <array>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Works on the users already in the test database, such as admin, gerente and caixa, and on new
// ones with logins of their own. Changes go through the HTTP routes; the database is read directly
// where an answer cannot show the effect, for instance a stored hash or the number of rows.
class UsersTest : public ServiceTest {
protected:
    std::int64_t idOf(const std::string& user) {
        return integer("SELECT id FROM usuarios WHERE usuario = '" + user + "'");
    }
    // Looks the id up on each call, so the user has to exist already. With "/permissoes" as rest
    // it gives "/usuarios/", the id and "/permissoes"; without rest, the user's own address.
    std::string path(const std::string& user, const std::string& rest = {}) {
        return "/usuarios/" + std::to_string(idOf(user)) + rest;
    }
    // A body the service accepts as it is. Tests change one field of it, so that a refusal can be
    // put down to that field. The login must be free when creating; unit 2 is the one listed as
    // "Loja Shopping".
    static json newUserBody(const std::string& user) {
        return {{"nome", "Joana Lima"},
                {"usuario", user},
                {"senha", "senha-da-joana"},
                {"perfil", "VENDEDOR"},
                {"unidade_id", 2},
                {"acesso_todas_unidades", false},
                {"hora_inicio", "08:00"},
                {"hora_fim", "18:00"}};
    }
    // Takes a list of objects with permissao and permitido and saves it as admin. Keys left out of
    // the list keep what they had, so a test can send just the ones it cares about.
    Answer savePermissions(const std::string& user, const json& items) {
        return call("PUT", path(user, "/permissoes"), token("admin"), items);
    }
    // Lets a non-administrator administer users, as an administrator would.
    void grantUserAdministration(const std::string& user) {
        // A failed ASSERT in a helper leaves only the helper. The calling test goes on, and its
        // later calls as this user would then fail as well.
        ASSERT_EQ(savePermissions(user, {{{"permissao", "usuarios_administrar"}, {"permitido", true}}}).status, 200);
    }
};

TEST_F(UsersTest, CreatedUserIsListedWithoutItsPasswordAndSignsIn) {
    const std::string name = uniqueName("joana");
    const auto created = call("POST", "/usuarios", token("admin"), newUserBody(name));
    ASSERT_EQ(created.status, 201) << created.text;
    // Compared as a whole object, so a field too many, such as the password or its hash, fails the
    // test just like a missing one.
    const json expected = {{"id", idOf(name)},
                           {"nome", "Joana Lima"},
                           {"usuario", name},
                           {"perfil", "VENDEDOR"},
                           {"unidade_id", 2},
                           {"unidade", "Loja Shopping"},
                           {"acesso_todas_unidades", false},
                           {"hora_inicio", "08:00"},
                           {"hora_fim", "18:00"},
                           {"ativo", true}};
    EXPECT_EQ(created.body, expected);
    // No answer shows the hash, so the row is read directly: exactly one for this login, with the
    // prefix of an Argon2id hash.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM usuarios WHERE usuario = '" + name +
                      "' AND senha_hash LIKE '$argon2id$%'"),
              1);

    const auto listed = call("GET", "/usuarios", token("admin"));
    ASSERT_EQ(listed.status, 200);
    // The list must hold as many users as the table, and the ASSERT keeps front() and back() below
    // from being asked of an empty list.
    ASSERT_EQ(listed.body.size(), static_cast<std::size_t>(integer("SELECT COUNT(*) FROM usuarios")));
    EXPECT_EQ(listed.body.back(), expected) << "listed in id order, the newest last";
    EXPECT_EQ(listed.body.front()["usuario"], "admin");
    // The raw text is searched rather than the parsed fields, which catches the word in any key or
    // value of any user, not just the new one.
    EXPECT_EQ(listed.text.find("senha"), std::string::npos) << listed.text;
    EXPECT_EQ(listed.text.find("argon2"), std::string::npos) << listed.text;

    // Signing in shows that the stored hash belongs to the password that was sent, and /me is then
    // asked with the new user's token, not the administrator's.
    const auto signedIn = login(name, "senha-da-joana");
    ASSERT_EQ(signedIn.status, 200) << signedIn.text;
    const auto me = call("GET", "/me", signedIn.body["access_token"]);
    EXPECT_EQ(me.body["usuario"], name);
    EXPECT_EQ(me.body["perfil"], "VENDEDOR");
    EXPECT_EQ(me.body["unidade_id"], 2);
}

// Without a unit the id stays null but the unit's name is an empty string, so a client can show it
// without checking for null. Access to all units is switched on together with it.
TEST_F(UsersTest, UserWithoutUnitListsAnEmptyUnitName) {
    auto body = newUserBody(uniqueName("semloja"));
    body["unidade_id"] = nullptr;
    body["acesso_todas_unidades"] = true;
    const auto created = call("POST", "/usuarios", token("admin"), body);
    ASSERT_EQ(created.status, 201) << created.text;
    EXPECT_EQ(created.body["unidade_id"], nullptr);
    EXPECT_EQ(created.body["unidade"], "");
    EXPECT_EQ(created.body["acesso_todas_unidades"], true);
}

TEST_F(UsersTest, CreateChecksEachField) {
    // The base body has the hours 08:00 to 18:00, and the cases build on that: a start of 18:00
    // alone makes both ends equal and is refused, while 22:00 to 06:00 is accepted, since an end
    // before the start means a shift across midnight. Hours may be left out only as a pair.
    const struct {
        const char* name;
        // In a JSON merge patch a null removes the key. {"nome": null} therefore sends a body
        // without nome, whereas an empty string is sent as it stands.
        json patch;  // merged into a valid body with a login of its own
        int status;
        // Only a piece of the message, enough to tell which field was refused; cases that are
        // accepted leave it empty and it is not read.
        const char* detail;  // found in the refusal
    } cases[] = {
        {"no name", {{"nome", nullptr}}, 422, "nome"},
        {"blank name", {{"nome", "   "}}, 422, "nome"},
        {"no login", {{"usuario", nullptr}}, 422, "usuário"},
        {"no password", {{"senha", nullptr}}, 422, "senha"},
        {"empty password", {{"senha", ""}}, 422, "senha"},
        {"eight accented characters", {{"senha", "çãoçãoçã"}}, 201, ""},
        {"no profile", {{"perfil", nullptr}}, 422, "perfil"},
        {"unknown profile", {{"perfil", "SUPERVISOR"}}, 422, "Perfil"},
        {"profile in lower case", {{"perfil", "admin"}}, 422, "Perfil"},
        {"unit that does not exist", {{"unidade_id", 999}}, 422, "unidade"},
        {"unit as text", {{"unidade_id", "1"}}, 422, "unidade_id"},
        {"all units as text", {{"acesso_todas_unidades", "sim"}}, 422, "acesso_todas_unidades"},
        {"only a start", {{"hora_fim", ""}}, 422, "horário"},
        {"only an end", {{"hora_inicio", nullptr}}, 422, "horário"},
        {"hour of one digit", {{"hora_inicio", "8:00"}}, 422, "hora_inicio"},
        {"hour 24", {{"hora_fim", "24:00"}}, 422, "hora_fim"},
        {"minute 60", {{"hora_inicio", "08:60"}}, 422, "hora_inicio"},
        {"same start and end", {{"hora_inicio", "18:00"}}, 422, "diferentes"},
        {"night shift past midnight", {{"hora_inicio", "22:00"}, {"hora_fim", "06:00"}}, 201, ""},
        {"no hours", {{"hora_inicio", ""}, {"hora_fim", ""}}, 201, ""},
        {"login taken", {{"usuario", "caixa"}}, 409, "já está em uso"},
        {"login taken in another case", {{"usuario", "  CaIxA "}}, 409, "já está em uso"},
    };
    // Counts on along with the loop: each accepted case adds one. Three of the cases are accepted,
    // so the table must end up with three users more than at the start.
    auto users = integer("SELECT COUNT(*) FROM usuarios");
    for (const auto& c : cases) {
        // A new login for each case, because the accepted ones really create their user and a
        // repeated login would answer 409 in place of the expected status. The two cases about a
        // taken login overwrite it in their patch.
        auto body = newUserBody(uniqueName("caso"));
        body.merge_patch(c.patch);
        const auto answer = call("POST", "/usuarios", token("admin"), body);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.text;
        if (c.status == 201) {
            ++users;
            continue;
        }
        // The "login taken" cases expect 409 also for "  CaIxA ", so blanks around a login and the
        // case of its letters do not make it a different one.
        EXPECT_NE(answer.body.value("detail", "").find(c.detail), std::string::npos) << c.name << ": " << answer.text;
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM usuarios"), users) << "refusals create nobody";
}

// The counterpart of the refused profiles above: these six names, in capitals, are accepted and
// come back unchanged.
TEST_F(UsersTest, EveryProfileCanBeGiven) {
    for (const char* perfil : {"ADMIN", "GERENTE", "CAIXA", "VENDEDOR", "ESTOQUISTA", "FINANCEIRO"}) {
        auto body = newUserBody(uniqueName("perfil"));
        body["perfil"] = perfil;
        const auto created = call("POST", "/usuarios", token("admin"), body);
        EXPECT_EQ(created.status, 201) << perfil << ": " << created.text;
        EXPECT_EQ(created.body["perfil"], perfil);
    }
}

TEST_F(UsersTest, PasswordRefusalsReadTheSameOnCreateAndUpdate) {
    const std::string name = newUser("CAIXA");
    // Creating and updating have to give the same sentence for the same fault. Length counts
    // characters and not bytes: seven accented letters take more than eight bytes in UTF-8 and are
    // still too short. Seven blanks are a password that is too short, not an empty one, which on
    // update would mean keeping the old.
    const struct {
        const char* name;
        const char* method;  // POST creates a user, PUT changes name's
        // A json value rather than a string, so that a case can send a number.
        json senha;
        const char* detail;
    } cases[] = {
        {"seven characters on create", "POST", "1234567", "A senha deve ter pelo menos 8 caracteres."},
        {"seven accented characters in fourteen bytes on create", "POST", "çãoçãoç",
         "A senha deve ter pelo menos 8 caracteres."},
        {"seven characters on update", "PUT", "curta12", "A senha deve ter pelo menos 8 caracteres."},
        {"seven blanks on update, kept as typed", "PUT", "       ", "A senha deve ter pelo menos 8 caracteres."},
        {"a number on create", "POST", 12345678, "O campo senha deve ser um texto."},
        {"a number on update", "PUT", 12345678, "O campo senha deve ser um texto."},
    };
    for (const auto& c : cases) {
        const bool creating = std::string(c.method) == "POST";
        // An update may carry just the fields that change, so a name is enough here; creating
        // needs the full body. The password is added to either on the next line.
        auto body = creating ? newUserBody(uniqueName("senha")) : json{{"nome", "Outro Nome"}};
        body["senha"] = c.senha;
        const auto answer = call(c.method, creating ? "/usuarios" : path(name), token("admin"), body);
        EXPECT_EQ(answer.status, 422) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.body["detail"], c.detail) << c.name;
    }
    EXPECT_EQ(login(name, kDemoPassword).status, 200) << "refused updates change nothing";

    // Blanks around a password are part of it. If they were trimmed on saving or at sign-in, the
    // password without them would work and the first of the next two checks would fail.
    ASSERT_EQ(call("PUT", path(name), token("admin"), {{"senha", "  com espaços  "}}).status, 200);
    EXPECT_EQ(login(name, "com espaços").status, 401);
    EXPECT_EQ(login(name, "  com espaços  ").status, 200);
}

// One user goes through three updates in turn: an empty password, a new one and one that is too
// short. The session opened at the start shows when sessions end, and signing in shows which
// password is in force.
TEST_F(UsersTest, UpdateKeepsThePasswordWhenEmptyAndANewOneEndsTheUsersSessions) {
    const std::string name = newUser("CAIXA");
    const auto first = login(name, kDemoPassword).body["access_token"].get<std::string>();
    // The body repeats the user's own login, which must not count as taken. The profile is set
    // back to CAIXA because the base body would make the user a VENDEDOR.
    auto body = newUserBody(name);
    body["nome"] = "Nome Novo";
    body["perfil"] = "CAIXA";
    // An empty password means "keep the old one" here, although the same value is refused when
    // creating a user.
    body["senha"] = "";
    const auto kept = call("PUT", path(name), token("admin"), body);
    ASSERT_EQ(kept.status, 200) << kept.text;
    EXPECT_EQ(kept.body["nome"], "Nome Novo");
    EXPECT_EQ(kept.body["unidade"], "Loja Shopping");
    EXPECT_EQ(kept.body["hora_inicio"], "08:00");
    EXPECT_EQ(call("GET", "/me", first).status, 200) << "no new password, sessions stay";
    EXPECT_EQ(login(name, kDemoPassword).status, 200);

    body["senha"] = "uma-senha-nova";
    ASSERT_EQ(call("PUT", path(name), token("admin"), body).status, 200);
    // The old session is refused even though its token was valid a moment before, and the old
    // password no longer signs in.
    EXPECT_EQ(call("GET", "/me", first).status, 401);
    EXPECT_EQ(login(name, kDemoPassword).status, 401);
    EXPECT_EQ(login(name, "uma-senha-nova").status, 200);
    EXPECT_EQ(call("GET", "/me", token("admin")).status, 200) << "the administrator's session is not touched";

    // Refused for its length, so the password set just before has to go on working.
    body["senha"] = "curta";
    EXPECT_EQ(call("PUT", path(name), token("admin"), body).status, 422);
    EXPECT_EQ(login(name, "uma-senha-nova").status, 200);
}

TEST_F(UsersTest, AdministratorChangingTheirOwnPasswordStaysSignedInWhereTheyDidIt) {
    // A second session of the same administrator. The change is sent with token("admin"), so
    // afterwards that session must still work and this one must not.
    const auto elsewhere = login("admin", kAdminPassword).body["access_token"].get<std::string>();
    ASSERT_EQ(call("PUT", path("admin"), token("admin"), {{"senha", "nova-senha-do-admin"}}).status, 200);
    EXPECT_EQ(call("GET", "/me", token("admin")).status, 200);
    EXPECT_EQ(call("GET", "/me", elsewhere).status, 401);
    EXPECT_EQ(login("admin", "nova-senha-do-admin").status, 200);
}

TEST_F(UsersTest, UpdateRefusesUnknownUsersAndTakenLogins) {
    // The body is valid and its login is free, so both 404 answers come from the id. An id that is
    // not a number is treated as an unknown user, not as a bad request.
    const auto body = newUserBody(uniqueName("qualquer"));
    EXPECT_EQ(call("PUT", "/usuarios/99999", token("admin"), body).status, 404);
    EXPECT_EQ(call("PUT", "/usuarios/abc", token("admin"), body).status, 404);

    auto renamed = newUserBody("GERENTE");  // gerente's login in another case
    renamed["perfil"] = "CAIXA";
    EXPECT_EQ(call("PUT", path("caixa"), token("admin"), renamed).status, 409);
    // The comparison ignores case but has to leave out the user being changed; otherwise nobody
    // could change the capitals of their own login. The new spelling is then stored as sent.
    renamed["usuario"] = "CAIXA";
    const auto ownInAnotherCase = call("PUT", path("caixa"), token("admin"), renamed);
    EXPECT_EQ(ownInAnotherCase.status, 200) << ownInAnotherCase.text;
    EXPECT_EQ(ownInAnotherCase.body["usuario"], "CAIXA");
}

// Saved settings belong to the profile they were made for. A change of name keeps them, a change
// of profile drops them, and the defaults of the new profile apply.
TEST_F(UsersTest, AnotherProfileStartsOverFromItsDefaults) {
    ASSERT_EQ(savePermissions("caixa", {{{"permissao", "pdv_vender"}, {"permitido", false}}}).status, 200);
    // Makes sure the setting took effect first; without this, a save that did nothing could pass
    // for one that was later dropped.
    ASSERT_EQ(call("GET", "/me/permissoes", token("caixa")).body["pdv_vender"], false);

    ASSERT_EQ(call("PUT", path("caixa"), token("admin"), {{"nome", "Carlos P."}}).status, 200);
    EXPECT_EQ(call("GET", "/me/permissoes", token("caixa")).body["pdv_vender"], false) << "same profile keeps them";

    ASSERT_EQ(call("PUT", path("caixa"), token("admin"), {{"perfil", "VENDEDOR"}}).status, 200);
    // The saved false for pdv_vender is gone, as a VENDEDOR may sell by default. caixa_abrir has
    // turned false because it is a cashier's default and not a salesperson's.
    const auto now = call("GET", "/me/permissoes", token("caixa")).body;
    EXPECT_EQ(now["pdv_vender"], true);
    EXPECT_EQ(now["dashboard"], true);
    EXPECT_EQ(now["caixa_abrir"], false);
}

TEST_F(UsersTest, CatalogueAndEveryUsersMapListEveryKeyInOrder) {
    const auto catalogue = call("GET", "/usuarios/permissoes-catalogo", token("admin"));
    ASSERT_EQ(catalogue.status, 200);
    const auto caixa = call("GET", path("caixa", "/permissoes"), token("admin"));
    ASSERT_EQ(caixa.status, 200);
    // The catalogue as the users screen lists it, written out by hand.
    const std::vector<std::string> keys = {
        "dashboard", "relatorios_ver", "produtos_ver", "produtos_cadastrar", "produtos_editar", "produtos_excluir",
        "estoque_ajustar", "estoque_transferir", "clientes_ver", "clientes_cadastrar", "clientes_editar",
        "clientes_excluir", "fornecedores_ver", "fornecedores_cadastrar", "fornecedores_editar",
        "fornecedores_excluir", "compras_ver", "compras_criar", "compras_cancelar", "pdv_vender", "vendas_ver",
        "vendas_cancelar", "vendas_desconto", "vendedores_gerenciar", "caixa_ver", "caixa_abrir", "caixa_fechar",
        "caixa_movimentar",
        "financeiro_ver", "financeiro_cadastrar", "financeiro_editar", "financeiro_excluir", "empresa_editar",
        "usuarios_administrar", "atividades_ver", "backup_administrar", "configuracoes_editar"};
    // Sizes first, with ASSERT, because the checks below index both lists by position. Together
    // with the loop this means no key is missing, added or out of place.
    ASSERT_EQ(catalogue.body.size(), keys.size());
    ASSERT_EQ(caixa.body.size(), keys.size());
    EXPECT_EQ(catalogue.body[0], json({{"permissao", "dashboard"}, {"descricao", "Ver o painel de visão geral"}}));
    EXPECT_EQ(catalogue.body[19], json({{"permissao", "pdv_vender"}, {"descricao", "Vender na frente de caixa"}}));
    // The user's own map is an object from key to true or false, while the administrator's view is
    // a list of items in catalogue order. Both have to give the same value for each key.
    const auto own = call("GET", "/me/permissoes", token("caixa")).body;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(catalogue.body[i]["permissao"], keys[i]) << i;
        EXPECT_FALSE(catalogue.body[i].value("descricao", "").empty()) << keys[i];
        EXPECT_EQ(caixa.body[i]["permissao"], keys[i]);
        EXPECT_EQ(caixa.body[i]["permitido"], own[keys[i]]) << keys[i];
    }
    EXPECT_EQ(call("GET", "/usuarios/99999/permissoes", token("admin")).status, 404);
}

// Sends one key to switch off and one to switch on, then looks at the user's own map and at a
// route that depends on the first key.
TEST_F(UsersTest, SavedPermissionsReachTheUsersOwnMapAndChecks) {
    const auto saved = savePermissions("caixa", {{{"permissao", "pdv_vender"}, {"permitido", false}},
                                                 {{"permissao", "dashboard"}, {"permitido", true}}});
    ASSERT_EQ(saved.status, 200) << saved.text;
    const auto mine = call("GET", "/me/permissoes", token("caixa")).body;
    EXPECT_EQ(mine["pdv_vender"], false);
    EXPECT_EQ(mine["dashboard"], true);
    EXPECT_EQ(mine["caixa_abrir"], true) << "keys not sent keep the profile's default";
    // A sale the service accepts: the very same body gives 403 while pdv_vender is off and 201
    // once it is on, so the permission alone decides.
    const json sale = {{"unidade_id", 1},
                       {"forma_pagamento", "PIX"},
                       {"itens", {{{"produto_id", 1}, {"quantidade", 1}}}}};
    EXPECT_EQ(call("POST", "/vendas", token("caixa"), sale).status, 403);

    // This second list names only pdv_vender. Its saved value must be replaced, not added again,
    // and the dashboard setting from the first list must remain.
    ASSERT_EQ(savePermissions("caixa", {{{"permissao", "pdv_vender"}, {"permitido", true}}}).status, 200);
    EXPECT_EQ(call("POST", "/vendas", token("caixa"), sale).status, 201) << "a saved key is replaced";
    EXPECT_EQ(call("GET", "/me/permissoes", token("caixa")).body["dashboard"], true) << "others stay";
}

// Setting sellers' commissions and limits belongs to management: a
// manager's default, never a salesperson's or a cashier's. A manager whose
// permissions were saved before the key existed has no row for it, so the
// profile's default reaches them.
TEST_F(UsersTest, ManagingSellersIsAManagersDefaultAndReachesManagersSavedBefore) {
    // Nobody has saved settings at this point, so each value is the default of that user's
    // profile.
    const struct {
        const char* user;
        bool allowed;
    } cases[] = {{"admin", true}, {"gerente", true}, {"vendedor", false}, {"caixa", false}, {"financeiro", false}};
    for (const auto& c : cases)
        EXPECT_EQ(call("GET", "/me/permissoes", token(c.user)).body["vendedores_gerenciar"], c.allowed) << c.user;
    // Writes the rows directly, as an earlier save would have left them: the login picks one user
    // and k supplies three keys, which gives three rows, none for vendedores_gerenciar. A check
    // that read a missing row as false would fail on the next line.
    exec("INSERT INTO usuario_permissoes (usuario_id, permissao, permitido) SELECT u.id, k.permissao, 1 FROM usuarios u, "
         "(SELECT 'vendas_desconto' AS permissao UNION ALL SELECT 'clientes_editar' UNION ALL SELECT 'dashboard') k "
         "WHERE u.usuario = 'gerente'");
    EXPECT_EQ(call("GET", "/me/permissoes", token("gerente")).body["vendedores_gerenciar"], true);
    EXPECT_EQ(call("GET", "/usuarios/permissoes-catalogo", token("admin")).body[23],
              json({{"permissao", "vendedores_gerenciar"}, {"descricao", "Definir comissões e limites de vendedores"}}));
}

TEST_F(UsersTest, EveryKeySetFalseLeavesNothingAllowed) {
    json none = json::array();
    // The keys come from the service's own catalogue, so a permission added later is covered here
    // without a change to this test.
    for (const auto& p : permissionCatalogue()) none.push_back({{"permissao", p.key}, {"permitido", false}});
    const auto saved = savePermissions("gerente", none);
    ASSERT_EQ(saved.status, 200) << saved.text;
    for (const auto& item : saved.body) EXPECT_EQ(item["permitido"], false) << item["permissao"];
    const auto mine = call("GET", "/me/permissoes", token("gerente")).body;
    // The loop below would pass on an empty map, so the number of keys is checked first.
    ASSERT_EQ(mine.size(), permissionCatalogue().size());
    for (const auto& [key, allowed] : mine.items()) EXPECT_EQ(allowed, false) << key;
    // One real route is tried as well, to show that the refusal is enforced and not only
    // displayed.
    EXPECT_EQ(call("GET", "/clientes", token("gerente")).status, 403);
}

TEST_F(UsersTest, PermissionListWithABadItemIsRefusedWhole) {
    // The bodies are sent as raw text, in exactly the shape written here. A body that is no list
    // at all is answered with 400; a list with an item that cannot be used, with 422. No
    // conversion takes place, so neither "true" nor 1 counts as a boolean.
    const struct {
        const char* name;
        std::string body;
        int status;
    } cases[] = {
        {"an object, not a list", R"({"permissao": "dashboard", "permitido": true})", 400},
        {"unknown key", R"([{"permissao": "dashboard", "permitido": true}, {"permissao": "voar", "permitido": true}])", 422},
        {"item that is not an object", R"([{"permissao": "dashboard", "permitido": true}, "dashboard"])", 422},
        {"no permitido", R"([{"permissao": "dashboard"}])", 422},
        {"permitido as text", R"([{"permissao": "dashboard", "permitido": "true"}])", 422},
        {"permitido as a number", R"([{"permissao": "dashboard", "permitido": 1}])", 422},
        {"no permissao", R"([{"permitido": true}])", 422},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callText("PUT", path("caixa", "/permissoes"), token("admin"), c.body).status, c.status) << c.name;
    // In the cases with an unknown key and with an item that is no object, a valid item comes
    // first. Saving item by item before checking the whole list would leave its row behind.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM usuario_permissoes"), 0) << "not even the valid items";
    EXPECT_EQ(call("PUT", "/usuarios/99999/permissoes", token("admin"), json::array()).status, 404);
}

TEST_F(UsersTest, OnlyUserAdministratorsReachTheseRoutes) {
    const auto caixa = std::to_string(idOf("caixa"));
    // Each route that administers users, with a target that exists and a body that would do real
    // harm if it got through: one makes caixa an administrator, another lets it administer users.
    // As caixa is also among the callers, this includes users trying to raise themselves.
    const struct {
        const char* method;
        std::string target;
        json body;
    } routes[] = {
        {"GET", "/usuarios", nullptr},
        {"POST", "/usuarios", newUserBody(uniqueName("intruso"))},
        {"PUT", "/usuarios/" + caixa, {{"perfil", "ADMIN"}}},
        {"POST", "/usuarios/" + caixa + "/alternar-status", nullptr},
        {"GET", "/usuarios/permissoes-catalogo", nullptr},
        {"GET", "/usuarios/" + caixa + "/permissoes", nullptr},
        {"PUT", "/usuarios/" + caixa + "/permissoes", {{{"permissao", "usuarios_administrar"}, {"permitido", true}}}},
    };
    for (const auto& route : routes) {
        // No token gives 401, and a signed-in user without the permission gives 403.
        EXPECT_EQ(call(route.method, route.target, {}, route.body).status, 401) << route.target;
        for (const char* user : {"gerente", "caixa", "vendedor", "estoquista", "financeiro"})
            EXPECT_EQ(call(route.method, route.target, token(user), route.body).status, 403)
                << route.method << " " << route.target << " as " << user;
    }
    // After all the refusals the database must be as before: no saved permissions, caixa still
    // active and admin still the only administrator. A route that acted first and refused
    // afterwards would show up here.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM usuario_permissoes"), 0);
    EXPECT_EQ(integer("SELECT ativo FROM usuarios WHERE id = " + caixa), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM usuarios WHERE perfil = 'ADMIN'"), 1);

    // The permission decides, not the profile: gerente was refused above and gets through as soon
    // as the key is saved for them.
    grantUserAdministration("gerente");
    EXPECT_EQ(call("GET", "/usuarios", token("gerente")).status, 200);
}

// The same request switches a user off and on again, so the order of the calls matters: the first
// turns vendedor off, the second turns them back on.
TEST_F(UsersTest, DeactivatedUserLosesSessionsAndSignInUntilActiveAgain) {
    const auto open = login("vendedor", kDemoPassword).body["access_token"].get<std::string>();
    const auto off = call("POST", path("vendedor", "/alternar-status"), token("admin"));
    ASSERT_EQ(off.status, 200) << off.text;
    EXPECT_EQ(off.body["ativo"], false);
    // Deactivating ends sessions that are already open, besides preventing new ones.
    EXPECT_EQ(call("GET", "/me", open).status, 401);
    EXPECT_EQ(call("GET", "/me", token("vendedor")).status, 401);
    EXPECT_EQ(login("vendedor", kDemoPassword).status, 401) << "refused as a wrong password is";

    const auto on = call("POST", path("vendedor", "/alternar-status"), token("admin"));
    ASSERT_EQ(on.status, 200);
    EXPECT_EQ(on.body["ativo"], true);
    // Activating the user again does not bring old sessions back; they have to sign in anew, which
    // the next line shows to work.
    EXPECT_EQ(call("GET", "/me", open).status, 401) << "sessions ended stay ended";
    EXPECT_EQ(login("vendedor", kDemoPassword).status, 200);
    EXPECT_EQ(call("POST", "/usuarios/99999/alternar-status", token("admin")).status, 404);
}

TEST_F(UsersTest, ANewPasswordOrDeactivationSpendsThePendingResetCode) {
    // An update that leaves the password alone must not touch the code, hence the third case with
    // one code left. It keeps the test from passing on a service that deletes the code at every
    // update.
    const struct {
        const char* name;
        const char* method;
        const char* rest;
        json body;
        int codesLeft;
    } cases[] = {
        {"a new password", "PUT", "", {{"senha", "outra-senha-123"}}, 0},
        {"deactivation", "POST", "/alternar-status", nullptr, 0},
        {"another name only", "PUT", "", {{"nome", "Outro Nome"}}, 1},
    };
    // Puts a code in place directly, expiring 900 seconds from now so that it counts as pending.
    // Its hash is a mere filler, because the test counts rows and never redeems a code.
    const auto pendingCode = [&](std::int64_t id) {
        exec("INSERT OR REPLACE INTO codigos_redefinicao (usuario_id, codigo_hash, expira_em) VALUES (" +
             std::to_string(id) + ", 'x', CAST(strftime('%s', 'now') AS INTEGER) + 900)");
    };
    const auto codesOf = [&](std::int64_t id) {
        return integer("SELECT COUNT(*) FROM codigos_redefinicao WHERE usuario_id = " + std::to_string(id));
    };
    // A user whom no case changes but who has a code as well; a delete without a condition on the
    // user would remove it and fail the last check.
    const auto bystander = idOf("vendedor");
    pendingCode(bystander);
    for (const auto& c : cases) {
        // A fresh user for each case, so that no case starts with what an earlier one left behind.
        const std::string name = newUser("CAIXA");
        pendingCode(idOf(name));
        const auto answer = call(c.method, path(name, c.rest), token("admin"), c.body);
        ASSERT_EQ(answer.status, 200) << c.name << ": " << answer.text;
        EXPECT_EQ(codesOf(idOf(name)), c.codesLeft) << c.name;
    }
    EXPECT_EQ(codesOf(bystander), 1) << "other users' codes stay";
}

TEST_F(UsersTest, NoOneDeactivatesThemselvesOrTheLastActiveAdministrator) {
    // Two rules stand in the way here, as admin is both the caller and the last administrator; the
    // word looked for in the message shows that the one about oneself answers.
    const auto self = call("POST", path("admin", "/alternar-status"), token("admin"));
    EXPECT_EQ(self.status, 409);
    EXPECT_NE(self.body.value("detail", "").find("próprio"), std::string::npos) << self.text;

    // Another caller is needed to reach the second rule. gerente may now administer users but has
    // no ADMIN profile, so admin remains the last active administrator.
    grantUserAdministration("gerente");
    const auto last = call("POST", path("admin", "/alternar-status"), token("gerente"));
    EXPECT_EQ(last.status, 409);
    EXPECT_NE(last.body.value("detail", "").find("administrador"), std::string::npos) << last.text;
    // Taking the profile away would leave the service without an administrator just as
    // deactivation would, so this update is refused too.
    EXPECT_EQ(call("PUT", path("admin"), token("gerente"), {{"perfil", "GERENTE"}}).status, 409);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM usuarios WHERE usuario = 'admin' AND ativo = 1 AND perfil = 'ADMIN'"), 1);
    EXPECT_EQ(call("GET", "/me", token("admin")).status, 200);

    // With a second active administrator in place, the same request that was refused above now
    // succeeds and ends admin's session, which shows that the rule looks at who is left and not at
    // the login "admin".
    auto second = newUserBody(uniqueName("admin"));
    second["perfil"] = "ADMIN";
    ASSERT_EQ(call("POST", "/usuarios", token("gerente"), second).status, 201);
    EXPECT_EQ(call("POST", path("admin", "/alternar-status"), token("gerente")).status, 200);
    EXPECT_EQ(call("GET", "/me", token("admin")).status, 401);
}

}  // namespace
}  // namespace mervana::service::testing
