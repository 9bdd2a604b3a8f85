// What a web page elsewhere could make the user's browser send: requests to
// a name that is not the service's (DNS rebinding), from a foreign origin,
// or with a body not declared as JSON, and bodies nested too deep. Each is
// refused before any route runs.

#include "service/src/core/request_guard.hpp"
#include "service/tests/support/service_fixture.hpp"

#include <optional>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Sends requests with chosen Host, Origin and Content-Type headers and tells from the status
// whether the guard stopped them or let them through to the route. The guard's own refusals are
// 400, 403, 415 and 421; a request that passes it meets the next obstacle instead, 401 on /me for
// lack of a session or 422 on an empty sign-in. So the 401 and 422 in the tables stand for "let
// through". raw dispatches a request untouched, while withHeaders and emptySignIn go through the
// fixture's send, and changes to config_.allowedHosts apply from the next request on.
class RequestGuardTest : public ServiceTest {
protected:
    // A request with exactly the headers given: no Host is added.
    http::Response raw(http::Request request) const { return router_.dispatch(request, *db_, config_); }

    Answer withHeaders(const std::string& method, const std::string& target, const http::Headers& headers,
                       std::string body = {}) const {
        return send(http::Request{method, target, headers, std::move(body)});
    }

    // A sign-in with a body that passes every check of the guard and is then
    // refused by the route itself (422), without a slow password check.
    Answer emptySignIn(http::Headers headers) const {
        // The list is taken by value, so adding the type leaves the caller's headers as they were.
        headers.emplace_back("Content-Type", "application/json");
        return withHeaders("POST", "/auth/login", headers, "{}");
    }
};

TEST_F(RequestGuardTest, TheServiceAnswersOnlyByItsOwnNames) {
    // Three outcomes: 401 for one of the service's names, with or without a port and in upper or
    // lower case; 421 for a well-formed name that is not its own; 400 for a value that is not a
    // valid host at all. Names that merely begin with a loopback name, such as 127.0.0.1.nip.io,
    // count as foreign, so a comparison by prefix would fail here.
    const struct {
        const char* host;
        int status;
    } cases[] = {
        {"127.0.0.1:48766", 401},
        {"127.0.0.1", 401},
        {"localhost:9", 401},
        {"LocalHost:48766", 401},
        {"[::1]:48766", 401},
        {"[::1]", 401},
        {"evil.example", 421},
        {"evil.example:48766", 421},
        {"127.0.0.1.nip.io:48766", 421},
        {"localhost.evil.example", 421},
        {"127.0.0.2:48766", 421},
        {"mervana.test:8080", 421},
        {"", 400},
        {"127.0.0.1:porta", 400},
        {"127.0.0.1:48766/x", 400},
        {"[::1", 400},
        {"::1", 400},
        {"evil example", 400},
    };
    for (const auto& c : cases) {
        const auto answer = withHeaders("GET", "/me", {{"Host", c.host}, {"Authorization", "Bearer x"}});
        EXPECT_EQ(answer.status, c.status) << c.host << ": " << answer.text;
    }
    // These two need raw, as the Host line is exactly what is being tested. Two Hosts are refused
    // even though the first is acceptable, so the outcome cannot hang on which one is read.
    EXPECT_EQ(raw(http::Request{"GET", "/me", {}, ""}).status, 400) << "no Host";
    EXPECT_EQ(raw(http::Request{"GET", "/me", {{"Host", "127.0.0.1"}, {"Host", "evil.example"}}, ""}).status, 400)
        << "two Hosts";

    const auto refused = withHeaders("GET", "/me", {{"Host", "evil.example"}});
    // The message names the option that allows further hosts, so whoever runs the service under
    // another name learns what to set.
    EXPECT_NE(refused.body.value("detail", "").find("--allow-host"), std::string::npos) << refused.text;
}

TEST_F(RequestGuardTest, OtherNamesAreAnsweredOnlyWhenAllowed) {
    // Matching ignores case and the port but takes the whole name: x.mervana.test is not covered
    // by mervana.test.
    config_.allowedHosts = {"mervana.test", "loja.example.com"};
    EXPECT_EQ(withHeaders("GET", "/me", {{"Host", "mervana.test:8080"}}).status, 401);
    EXPECT_EQ(withHeaders("GET", "/me", {{"Host", "MERVANA.test"}}).status, 401);
    EXPECT_EQ(withHeaders("GET", "/me", {{"Host", "loja.example.com"}}).status, 401);
    EXPECT_EQ(withHeaders("GET", "/me", {{"Host", "127.0.0.1:1"}}).status, 401) << "loopback names always";
    EXPECT_EQ(withHeaders("GET", "/me", {{"Host", "outra.example.com"}}).status, 421);
    EXPECT_EQ(withHeaders("GET", "/me", {{"Host", "x.mervana.test"}}).status, 421);
}

TEST(AllowedHostNameTest, TakesNamesAndAddressesWithoutPorts) {
    // The result is in lower case, the form in which names are listed in allowedHosts above, and
    // an IPv6 address keeps its brackets.
    EXPECT_EQ(allowedHostName("Loja.Example.com"), "loja.example.com");
    EXPECT_EQ(allowedHostName("192.168.0.10"), "192.168.0.10");
    EXPECT_EQ(allowedHostName("[FE80::1]"), "[fe80::1]");
    // Ports, schemes, blanks, wildcards and IPv6 addresses without both brackets give no value
    // instead of being trimmed into something usable.
    for (const char* bad : {"", "loja.example.com:80", "http://loja", "a b", "*", "::1", "[::1"})
        EXPECT_EQ(allowedHostName(bad), std::nullopt) << bad;
}

TEST_F(RequestGuardTest, ForeignOriginsAreRefusedWhateverTheMethod) {
    // Scheme and port are not compared, just the host: https on port 8443 of [::1] passes. The
    // value must be a bare origin, so even a loopback address followed by a path is refused.
    // Browsers send "null" for pages without an origin of their own, such as sandboxed frames.
    const struct {
        const char* origin;
        int status;
    } cases[] = {
        {"http://127.0.0.1:48765", 422},  // the desktop agent's page, forwarded
        {"http://localhost:48765", 422},
        {"http://127.0.0.1:48766", 422},  // the service's own page
        {"https://[::1]:8443", 422},
        {"https://evil.example", 403},
        {"http://127.0.0.1.evil.example", 403},
        {"http://mervana.test:48766", 403},
        {"null", 403},
        {"file://", 403},
        {"http://127.0.0.1:48765/app/", 403},
        {"", 403},
    };
    for (const auto& c : cases) {
        const auto answer = emptySignIn({{"Origin", c.origin}});
        EXPECT_EQ(answer.status, c.status) << c.origin << ": " << answer.text;
        // The same origins on a GET: those let through end at 401 because no session is given, and
        // the others get 403 as before.
        EXPECT_EQ(withHeaders("GET", "/me", {{"Origin", c.origin}}).status, c.status == 422 ? 401 : 403) << c.origin;
    }
    // One acceptable origin does not make up for a second, foreign one.
    EXPECT_EQ(emptySignIn({{"Origin", "http://127.0.0.1:48765"}, {"Origin", "https://evil.example"}}).status, 403);
    // Allowing a host allows pages served from it too: this very origin was refused with 403 in
    // the table above.
    config_.allowedHosts = {"mervana.test"};
    EXPECT_EQ(emptySignIn({{"Origin", "http://mervana.test:48766"}}).status, 422);
}

TEST_F(RequestGuardTest, APageElsewhereCannotLockAnAccountOut) {
    // A user of its own, so the failed sign-ins cannot affect the demo accounts.
    const std::string user = newUser();
    for (int i = 0; i < 10; ++i) {
        const auto answer = send(http::Request{"POST",
                                               "/auth/login",
                                               {{"Origin", "https://evil.example"}, {"Content-Type", "text/plain"}},
                                               json{{"usuario", user}, {"senha", "senha-errada"}}.dump()});
        // The requests are wrong in two ways, foreign origin and plain text. Getting 403 and not
        // 415 shows that the origin is checked before the body's type.
        ASSERT_EQ(answer.status, 403) << answer.text;
    }
    EXPECT_EQ(login(user, kDemoPassword).status, 200) << "no refused request counted as an attempt";
}

TEST_F(RequestGuardTest, BodiesAreReadOnlyWhenDeclaredAsJson) {
    // nullopt sends no Content-Type header, while an empty text sends the header without a value;
    // both are refused. Letter case, surrounding blanks and parameters such as charset do not
    // matter, but the type itself must match in full: application/jsonp is not taken.
    const struct {
        std::optional<std::string> type;
        int status;
    } cases[] = {
        {"application/json", 422},
        {"application/json; charset=utf-8", 422},
        {"Application/JSON;charset=UTF-8", 422},
        {" application/json ", 422},
        {std::nullopt, 415},
        {"", 415},
        {"text/plain", 415},
        {"text/plain; charset=utf-8", 415},
        {"application/x-www-form-urlencoded", 415},
        {"multipart/form-data; boundary=x", 415},
        {"application/jsonp", 415},
        {"text/json", 415},
    };
    for (const auto& c : cases) {
        http::Headers headers;
        if (c.type) headers.emplace_back("Content-Type", *c.type);
        const auto answer = withHeaders("POST", "/auth/login", headers, "{}");
        EXPECT_EQ(answer.status, c.status) << c.type.value_or("(none)") << ": " << answer.text;
        if (c.status == 415) {
            EXPECT_NE(answer.body.value("detail", "").find("application/json"), std::string::npos) << answer.text;
        }
    }
    // Two types are refused even when the first is the right one.
    EXPECT_EQ(withHeaders("POST", "/auth/login",
                          {{"Content-Type", "application/json"}, {"Content-Type", "text/plain"}}, "{}")
                  .status,
              415)
        << "two types";
    // A sale sent as text is refused before anything is recorded.
    const auto before = integer("SELECT COUNT(*) FROM vendas");
    // The caller is signed in, so the 415 is due to the declared type and not to a missing
    // session.
    const json sale = {{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"itens", {{{"produto_id", 1}, {"quantidade", 1}}}}};
    EXPECT_EQ(withHeaders("POST", "/vendas", {{"Authorization", "Bearer " + token("caixa")}, {"Content-Type", "text/plain"}},
                          sale.dump())
                  .status,
              415);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM vendas"), before);
    EXPECT_EQ(call("POST", "/auth/logout", token("gerente")).status, 200) << "a request without a body needs no type";
}

TEST_F(RequestGuardTest, ABodyNestedTooDeeplyIsRefusedClearly) {
    // nested(3) gives [[[]]], which is valid JSON: such bodies are refused for their depth, not
    // for their syntax.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const auto deep = callText("POST", "/auth/login", {}, R"({"usuario": )" + nested(1000) + R"(, "senha": "x"})");
    EXPECT_EQ(deep.status, 400) << deep.text;
    EXPECT_NE(deep.body.value("detail", "").find("aninhad"), std::string::npos) << deep.text;
    EXPECT_EQ(callText("POST", "/vendas", token("admin"), nested(100000)).status, 400);
    // Reaching 422 instead of 400 shows that the body was parsed and that the route then turned
    // down its content.
    EXPECT_EQ(callText("PUT", "/usuarios/1/permissoes", token("admin"), nested(64)).status, 422)
        << "64 levels are still read";
}

}  // namespace
}  // namespace mervana::service::testing
