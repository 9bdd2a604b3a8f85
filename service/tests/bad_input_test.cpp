// Requests the service must refuse cleanly: malformed bodies, fields of the
// wrong type or missing, addresses and records that do not exist. Every
// refusal is also checked, by the fixture, to be JSON with a detail that
// gives nothing of the database away.

#include "service/tests/support/service_fixture.hpp"

#include <iostream>
#include <sstream>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Sends requests the service has to turn down and compares each answer's status, and sometimes its
// text, with the expected one. Most tests are a table of cases and a loop that names the case in
// the failure message, so one wrong answer does not hide the rest. Three figures are read from the
// database when the test object is built; expectNothingRecorded reads them again, and the tests
// that post sales call it after their loop. Status 400 stands for a request that cannot be read,
// 422 for a readable body with unusable content.
class BadInputTest : public ServiceTest {
protected:
    // Refusals must not leave half a sale behind.
    void expectNothingRecorded() {
        EXPECT_EQ(integer("SELECT COUNT(*) FROM vendas"), salesBefore_);
        // A sale that took its stock and then failed would show here even if its own row had been
        // rolled back.
        EXPECT_EQ(integer("SELECT SUM(quantidade) FROM estoque"), stockBefore_);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM movimentos_estoque"), movementsBefore_);
    }

    // These initialisers run after the base class is constructed but before SetUp and the test
    // body, so integer() must already work by then and the figures are those of the untouched demo
    // data.
    const std::int64_t salesBefore_ = integer("SELECT COUNT(*) FROM vendas");
    const std::int64_t stockBefore_ = integer("SELECT SUM(quantidade) FROM estoque");
    const std::int64_t movementsBefore_ = integer("SELECT COUNT(*) FROM movimentos_estoque");
};

// Sent with callText because a json value could not hold a malformed body.
TEST_F(BadInputTest, BodyThatIsNotAJsonObjectIs400) {
    // An array, a string and null are valid JSON but not objects; the lone brace and the trailing
    // comma do not even parse. Both kinds get the same 400.
    const struct {
        const char* target;
        const char* body;
    } cases[] = {
        {"/vendas", "{"},
        {"/vendas", "[1, 2]"},
        {"/vendas", ""},
        {"/vendas", "\"texto\""},
        {"/vendas", "null"},
        {"/vendas", "{\"unidade_id\": 1,}"},
        {"/auth/login", "{"},
        {"/auth/esqueci-senha", "[]"},
        {"/auth/redefinir-senha", "não é json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callText("POST", c.target, token("admin"), c.body).status, 400) << c.target << " " << c.body;
    expectNothingRecorded();
}

TEST_F(BadInputTest, SaleFieldOfTheWrongTypeIs422NamingIt) {
    // A complete sale, so that a refusal can be put down to the patch. The depth of the braces
    // matters: itens here is an array holding one object, while one pair of braces less makes it a
    // bare object, which is one of the cases below.
    const json base = {{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"itens", {{{"produto_id", 1}, {"quantidade", 1}}}}};
    // The field column is the member the detail must mention, which may sit inside an item.
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold.
    const struct {
        json patch;
        const char* field;
    } cases[] = {
        {{{"unidade_id", "1"}}, "unidade_id"},
        {{{"unidade_id", 1.5}}, "unidade_id"},
        // Beyond the largest signed integer: once read wrapped round, as -1.
        {{{"unidade_id", 18446744073709551615u}}, "unidade_id"},
        {{{"itens", {{{"produto_id", 9223372036854775808u}, {"quantidade", 1}}}}}, "produto_id"},
        {{{"forma_pagamento", 5}}, "forma_pagamento"},
        {{{"itens", "1"}}, "itens"},
        {{{"itens", {{"produto_id", 1}, {"quantidade", 1}}}}, "itens"},
        {{{"itens", {{{"produto_id", 1}, {"quantidade", "2"}}}}}, "quantidade"},
        {{{"itens", {{{"produto_id", "1"}, {"quantidade", 1}}}}}, "produto_id"},
        {{{"itens", {{{"produto_id", 1}, {"quantidade", 1}, {"preco", "5"}}}}}, "preco"},
        {{{"deposito_id", "1"}}, "deposito_id"},
        {{{"caixa_terminal_id", true}}, "caixa_terminal_id"},
        {{{"cliente_id", "1"}}, "cliente_id"},
        {{{"client_operation_id", 7}}, "client_operation_id"},
        {{{"forma_pagamento", "DINHEIRO"}, {"valor_recebido", "100"}}, "valor_recebido"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, otherwise earlier patches would pile up and a later refusal
        // could come from the wrong field.
        auto body = base;
        // A merge patch replaces an array as a whole, so a patched itens does not keep the item of
        // the base.
        body.merge_patch(c.patch);
        const auto answer = call("POST", "/vendas", token("admin"), body);
        EXPECT_EQ(answer.status, 422) << body.dump();
        // A missing detail becomes an empty text, in which the field is not found, so the check
        // fails instead of throwing.
        EXPECT_NE(answer.body.value("detail", "").find(c.field), std::string::npos) << body.dump() << ": " << answer.text;
    }
    expectNothingRecorded();
}

TEST_F(BadInputTest, SaleMissingWhatItNeedsIs422) {
    const json base = {{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"itens", {{{"produto_id", 1}, {"quantidade", 1}}}}};
    // In a merge patch null removes the member, so the null cases send a sale without that field
    // rather than one with a null in it. The ids 999 and 999999 are well formed but match no
    // record, and are still answered 422, not 404.
    const json cases[] = {
        {{"unidade_id", nullptr}},
        {{"forma_pagamento", nullptr}},
        {{"forma_pagamento", "  "}},
        {{"itens", nullptr}},
        {{"itens", json::array()}},
        {{"itens", {1}}},
        {{"itens", {{{"quantidade", 1}}}}},
        {{"itens", {{{"produto_id", 1}}}}},
        {{"itens", {{{"produto_id", 1}, {"quantidade", 0}}}}},
        {{"itens", {{{"produto_id", 1}, {"quantidade", -1}}}}},
        {{"itens", {{{"produto_id", 1}, {"quantidade", 1}, {"preco", -0.01}}}}},
        {{"itens", {{{"produto_id", 999999}, {"quantidade", 1}}}}},
        {{"unidade_id", 999}},
        {{"vendedor_id", 999}},
        {{"cliente_id", 999}},
        {{"client_operation_id", ""}},
        {{"client_operation_id", std::string(101, 'x')}},
    };
    for (const auto& patch : cases) {
        auto body = base;
        body.merge_patch(patch);
        EXPECT_EQ(call("POST", "/vendas", token("admin"), body).status, 422) << body.dump();
    }
    expectNothingRecorded();
}

// No token is passed, as these routes are used before there is a session. A missing, blank or
// mistyped field is told apart from a failed sign-in by its 422.
TEST_F(BadInputTest, SignInRoutesNeedTheirFields) {
    const struct {
        const char* target;
        json body;
    } cases[] = {
        {"/auth/login", json::object()},
        {"/auth/login", {{"usuario", "caixa"}}},
        {"/auth/login", {{"senha", kDemoPassword}}},
        {"/auth/login", {{"usuario", "   "}, {"senha", kDemoPassword}}},
        {"/auth/login", {{"usuario", 1}, {"senha", kDemoPassword}}},
        {"/auth/esqueci-senha", json::object()},
        {"/auth/redefinir-senha", json::object()},
    };
    for (const auto& c : cases) EXPECT_EQ(call("POST", c.target, {}, c.body).status, 422) << c.target << " " << c.body.dump();
}

TEST_F(BadInputTest, AddressesAndRecordsThatDoNotExist) {
    // An id in the path that is unknown, zero, negative or not a whole number is 404; a known path
    // with the wrong method is 405; a query value that is missing or unreadable is 400, and so is
    // a broken percent escape such as %zz.
    const struct {
        const char* method;
        const char* target;
        int status;
    } cases[] = {
        {"GET", "/vendas/999999", 404},
        {"GET", "/vendas/abc", 404},
        {"GET", "/vendas/0", 404},
        {"GET", "/vendas/-3", 404},
        {"GET", "/vendas/1.5", 404},
        {"GET", "/vendas/1/itens", 404},
        {"GET", "/nada", 404},
        {"GET", "/", 404},
        {"DELETE", "/vendas", 405},
        {"PUT", "/vendas/1", 405},
        {"GET", "/auth/login", 405},
        {"GET", "/vendas", 400},
        {"GET", "/vendas?unidade_id=abc", 400},
        {"GET", "/produtos?unidade_id=", 400},
        {"GET", "/vendas?unidade_id=1&limite=muitos", 400},
        {"GET", "/vendas/%zz", 400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.method, c.target, token("admin")).status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(call("GET", "/nada").status, 404) << "an unknown address needs no session to be unknown";
}

TEST_F(BadInputTest, InternalFailureKeepsItsCauseOutOfTheAnswer) {
    // Makes the database itself fail on the next read of a sale, with an error that names the
    // table.
    exec("DROP TABLE venda_itens");
    // A sale that exists, since an unknown id could be answered 404 without reaching the failure.
    const auto sale = integer("SELECT MIN(id) FROM vendas");
    std::ostringstream log;
    // Catches what the service writes to std::cerr, which works because it runs in the same
    // process as the test.
    auto* const saved = std::cerr.rdbuf(log.rdbuf());
    const auto answer = call("GET", "/vendas/" + std::to_string(sale), token("admin"));
    // Must come before log is destroyed, or std::cerr would keep writing to a buffer that is gone.
    // For the same reason no ASSERT, which could return early, stands between the swap and this
    // line.
    std::cerr.rdbuf(saved);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.text.find("venda_itens"), std::string::npos) << answer.text;
    EXPECT_NE(log.str().find("venda_itens"), std::string::npos) << "the cause belongs in the service's log";
}

}  // namespace
}  // namespace mervana::service::testing
