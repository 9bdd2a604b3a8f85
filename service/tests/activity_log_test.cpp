// The activity log: every write leaves one line (who, unit, module,
// operation, record) in its own transaction; a refused write leaves none.

#include "service/tests/support/service_fixture.hpp"

#include <functional>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Reads the log straight from its table, so the tests see what was stored and not what some route
// makes of it.
class ActivityLogTest : public ServiceTest {
protected:
    // Counts the lines of all users and units, which is why the tests compare it with an earlier
    // count instead of a fixed number.
    std::int64_t lines() { return integer("SELECT COUNT(*) FROM registro_atividades"); }
    // The newest line as "user|unit|module|operation|code"; absent parts empty.
    std::string lastLine() {
        // The LEFT JOIN keeps a line that has no user, and COALESCE turns a missing user or unit
        // into an empty part; without it a single NULL would make the whole joined text NULL.
        // Ordering goes by id because criado_em only resolves seconds.
        return text("SELECT COALESCE(u.usuario, '') || '|' || COALESCE(r.unidade_id, '') || '|' || r.modulo || '|' || "
                    "r.operacao || '|' || r.codigo FROM registro_atividades r LEFT JOIN usuarios u ON u.id = r.usuario_id "
                    "ORDER BY r.id DESC LIMIT 1");
    }
};

TEST_F(ActivityLogTest, EveryWriteLeavesOneLineSayingWhoWhereAndWhat) {
    // Filled by the write steps and read by later ones through reference captures. The withdrawal
    // and the closing need the shift, and the sign-in needs the created user, so the rows cannot
    // be reordered freely.
    std::int64_t shift = 0, sale = 0, user = 0;
    const struct {
        const char* name;
        std::function<void()> write;
        // A function and not a string, because the record's id is known only after write has run.
        std::function<std::string()> expected;
    } writes[] = {
        {"a sale",
         [&] {
             const auto a = call("POST", "/vendas", token("caixa"),
                                 {{"unidade_id", 1}, {"forma_pagamento", "PIX"},
                                  {"itens", json::array({{{"produto_id", 1}, {"quantidade", 1}}})}});
             // Inside a lambda an ASSERT leaves only the lambda. The loop goes on, so one failed
             // step can make later ones fail too.
             ASSERT_EQ(a.status, 201) << a.text;
             sale = a.body["venda_id"];
         },
         [&] { return "caixa|1|Vendas|Venda registrada|" + std::to_string(sale); }},
        {"a late sale",
         [&] {
             const auto a = sellLate({{"unidade_id", 1}, {"forma_pagamento", "PIX"},
                                      {"itens", json::array({{{"produto_id", 1}, {"quantidade", 1}}})}});
             ASSERT_EQ(a.status, 201) << a.text;
             sale = a.body["venda_id"];
         },
         [&] { return "caixa|1|Vendas|Venda offline registrada|" + std::to_string(sale); }},
        {"a till opened",
         [&] {
             const auto a = call("POST", "/caixa/abrir", token("caixa"),
                                 {{"unidade_id", 1}, {"caixa_terminal_id", 1}, {"valor_abertura", 50}});
             ASSERT_EQ(a.status, 201) << a.text;
             shift = a.body["caixa"]["id"];
         },
         [&] { return "caixa|1|Caixa|Caixa aberto|" + std::to_string(shift); }},
        {"a withdrawal",
         [&] {
             // Taking 10 out of the 50 at opening leaves the 40 the next step closes with.
             ASSERT_EQ(call("POST", "/caixa/movimento", token("caixa"),
                            {{"caixa_id", shift}, {"tipo", "SANGRIA"}, {"valor", 10}})
                           .status,
                       201);
         },
         [&] {
             // The code of a withdrawal is the id of the movement, not that of the shift it
             // belongs to.
             return "caixa|1|Caixa|Sangria|" +
                    std::to_string(integer("SELECT MAX(id) FROM caixa_movimentos"));
         }},
        {"a till closed",
         [&] { ASSERT_EQ(call("POST", "/caixa/fechar", token("caixa"), {{"caixa_id", shift}, {"valor_fechamento", 40}}).status, 200); },
         [&] { return "caixa|1|Caixa|Caixa fechado|" + std::to_string(shift); }},
        {"a user created",
         [&] {
             // The new user gets unit 1, yet the expected line has an empty unit: the column does
             // not take it from the record that was written.
             const auto a = call("POST", "/usuarios", token("admin"),
                                 {{"nome", "Nova Pessoa"}, {"usuario", "nova.pessoa"}, {"perfil", "CAIXA"},
                                  {"unidade_id", 1}, {"senha", "senha-bem-longa-1"}});
             ASSERT_EQ(a.status, 201) << a.text;
             user = a.body["id"];
         },
         [&] { return "admin||Usuários|Usuário criado|" + std::to_string(user); }},
        {"a sign-in", [&] { ASSERT_EQ(login("nova.pessoa", "senha-bem-longa-1").status, 200); },
         [&] { return "nova.pessoa||Acesso|Entrada|" + std::to_string(user); }},
    };
    for (const auto& w : writes) {
        // Nothing else may log between the two counts. That includes token(), which must not add a
        // sign-in line of its own here.
        const auto before = lines();
        w.write();
        EXPECT_EQ(lines(), before + 1) << w.name;
        EXPECT_EQ(lastLine(), w.expected()) << w.name;
    }
    // Each underscore stands for exactly one character, so this checks the 19-character shape
    // YYYY-MM-DDTHH:MM:SS but not that the places hold digits. A NULL time would not be counted.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE criado_em NOT LIKE '____-__-__T__:__:__'"), 0);
}

// Three kinds of refusal: a cash sale with only 1 received, an unknown shift and a wrong password.
// A failed sign-in leaves no line although a successful one does. One count at the end is enough,
// as a line from any of the three would raise it.
TEST_F(ActivityLogTest, ARefusedWriteLeavesNoLine) {
    const auto before = lines();
    EXPECT_EQ(call("POST", "/vendas", token("caixa"),
                   {{"unidade_id", 1}, {"forma_pagamento", "DINHEIRO"}, {"valor_recebido", 1},
                    {"itens", json::array({{{"produto_id", 1}, {"quantidade", 1}}})}})
                  .status,
              422);
    EXPECT_EQ(call("POST", "/caixa/fechar", token("caixa"), {{"caixa_id", 999}, {"valor_fechamento", 1}}).status, 404);
    EXPECT_EQ(login("caixa", "senha errada").status, 401);
    EXPECT_EQ(lines(), before);
}

}  // namespace
}  // namespace mervana::service::testing
