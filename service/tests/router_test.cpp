// The router: routes checked when they are added (so a mistake stops the
// service at start), and the most literal pattern winning a path whatever
// the order routes were added in, with 404 and 405 told apart.

#include "service/src/app.hpp"
#include "service/tests/support/service_fixture.hpp"

#include <algorithm>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Adds routes to routers and checks two things: which declarations are refused, with what message,
// and which route answers a given path. The handlers come from answers, which returns the route's
// name and the parameters taken from the path, so a test can tell from the body who answered. The
// RouterAddTest cases stop at add and never dispatch; RouteChoiceTest builds routers from lists
// with routerOf and sends requests through its own dispatch. Routers are local to each test or
// case, as a route once added would clash with a later one on the same method and path.
RouteHandler answers(const std::string& name) {
    return [name](RequestContext& ctx) { return json{{"rota", name}, {"params", ctx.params}}; };
}

// Adding a route throws on a fault, so building the service's full router is enough to check its
// whole list.
TEST(RouterAddTest, TheServiceOwnRoutesAllPassTheChecks) { EXPECT_NO_THROW(buildRouter()); }

TEST(RouterAddTest, AnUnsoundRouteIsRefusedNamingTheRouteAndTheFault) {
    // Each row has one fault, and the whole message is compared, so the route and the reason must
    // both be right. The last row is one byte past the upload limit: 16 << 20 is 16777216 bytes, a
    // value that a later test shows is still accepted.
    const struct {
        const char* what;
        std::string method;
        std::string pattern;
        Access access;
        std::optional<Upload> upload;
        std::string message;  // the whole message
    } cases[] = {
        {"unknown permission key", "GET", "/vendas/{id}", Access::needs({"vendas_ver", "vendas_vr"}), {},
         "a rota GET /vendas/{id} pede a permissão \"vendas_vr\", que não existe no catálogo de permissões"},
        {"key in another case", "POST", "/caixa/abrir", Access::needs({"Caixa_Abrir"}), {},
         "a rota POST /caixa/abrir pede a permissão \"Caixa_Abrir\", que não existe no catálogo de permissões"},
        {"open route with keys", "GET", "/x", Access{false, {"dashboard"}}, {},
         "a rota GET /x pede permissões sem exigir uma sessão"},
        {"lower-case method", "get", "/x", Access::signedIn(), {}, "a rota get /x tem um método inválido"},
        {"no leading slash", "GET", "x/y", Access::signedIn(), {},
         "a rota GET x/y tem um endereço inválido: o padrão deve começar com /"},
        {"empty segment", "GET", "/x//y", Access::signedIn(), {},
         "a rota GET /x//y tem um endereço inválido: o padrão tem um segmento vazio"},
        {"trailing slash", "GET", "/x/", Access::signedIn(), {},
         "a rota GET /x/ tem um endereço inválido: o padrão tem um segmento vazio"},
        {"half a parameter", "GET", "/x/{id", Access::signedIn(), {},
         "a rota GET /x/{id tem um endereço inválido: o segmento \"{id\" não é um literal nem um {parâmetro}"},
        {"empty parameter", "GET", "/x/{}", Access::signedIn(), {},
         "a rota GET /x/{} tem um endereço inválido: o segmento \"{}\" não é um literal nem um {parâmetro}"},
        {"parameter name with a dash", "GET", "/x/{a-b}", Access::signedIn(), {},
         "a rota GET /x/{a-b} tem um endereço inválido: o parâmetro {a-b} deve ter só letras, dígitos e _"},
        {"parameter twice", "GET", "/x/{id}/y/{id}", Access::signedIn(), {},
         "a rota GET /x/{id}/y/{id} tem um endereço inválido: o parâmetro {id} aparece duas vezes"},
        {"upload without a session", "POST", "/x", Access::open(), Upload{1024},
         "a rota POST /x recebe arquivos sem exigir uma sessão"},
        {"upload limit of nothing", "POST", "/x", Access::signedIn(), Upload{0},
         "a rota POST /x recebe arquivos com um limite fora do que o servidor aceita"},
        {"upload limit above the server's", "POST", "/x", Access::signedIn(), Upload{(16u << 20) + 1},
         "a rota POST /x recebe arquivos com um limite fora do que o servidor aceita"},
    };
    for (const auto& c : cases) {
        // A new router for each row: many rows share the path /x, and one wrongly accepted would
        // otherwise make later rows fail as repeats.
        Router router;
        try {
            router.add(c.method, c.pattern, c.access, answers("x"), c.upload);
            // Reached when add did not throw. An exception of another type is not caught below and
            // fails the test as well.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const RouteError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
}

TEST(RouterAddTest, TheSameMethodAndPathTwiceIsRefused) {
    Router router;
    // These three live side by side: the same path with another method, and a longer path, are
    // different routes.
    router.add("GET", "/produtos/{id}", Access::signedIn(), answers("um"));
    router.add("PUT", "/produtos/{id}", Access::signedIn(), answers("outro método"));
    router.add("GET", "/produtos/{id}/estoque", Access::signedIn(), answers("outro endereço"));
    try {
        // {codigo} and {id} match exactly the same paths, so with both accepted there would be no
        // telling which should answer.
        router.add("GET", "/produtos/{codigo}", Access::signedIn(), answers("dois"));
        ADD_FAILURE() << "a parameter's name does not make another path";
    } catch (const RouteError& e) {
        // The newcomer is named first and the route already there second, which tells the
        // maintainer both places to look.
        EXPECT_EQ(std::string(e.what()), "a rota GET /produtos/{codigo} repete a rota GET /produtos/{id}");
    }
}

TEST(RouterAddTest, AGoodRouteWithUploadAtTheServerLimitIsTaken) {
    Router router;
    EXPECT_NO_THROW(router.add("POST", "/x", Access::needs({"compras_criar"}), answers("x"), Upload{16u << 20}));
}

// A router of test routes over the demo company's database; the routes need
// no session, so only routing is at stake.
class RouteChoiceTest : public ServiceTest {
protected:
    // One row of a route list; the name is what the handler sends back as "rota".
    struct Declared {
        const char* method;
        const char* pattern;
        const char* name;
    };

    // Adds the routes in the order of the list, which is how the test below varies the order of
    // registration.
    static Router routerOf(const std::vector<Declared>& routes) {
        Router router;
        for (const auto& r : routes) router.add(r.method, r.pattern, Access::open(), answers(r.name));
        return router;
    }

    // Uses the router passed in and not the fixture's own. It gives a Host because requests
    // without one are refused with 400 before routing.
    http::Response dispatch(const Router& router, const std::string& method, const std::string& target) const {
        return router.dispatch(http::Request{method, target, {{"Host", kServiceHost}}, ""}, *db_, config_);
    }
};

TEST_F(RouteChoiceTest, TheMostLiteralPatternWinsWhateverTheOrderOfRegistration) {
    // Parameters first, as a careless module would add them.
    const std::vector<Declared> routes = {
        {"GET", "/produtos/{id}", "produto"},
        {"PUT", "/produtos/{id}", "produto alterado"},
        {"POST", "/produtos/importar", "importar"},
        {"GET", "/produtos/{id}/estoque", "estoque do produto"},
        {"GET", "/produtos/{id}/{campo}", "campo do produto"},
        {"GET", "/a/{x}/{z}", "x z"},
        {"GET", "/a/{x}/c", "x c"},
        {"GET", "/a/b/{y}", "b y"},
    };
    // For rows other than 200, route and params are not looked at. allow is compared in every row,
    // so outside 405 the Allow header must be absent or empty. As an example, /a/b/c fits three
    // patterns; "b y" wins because its second segment is literal, while "x c" is literal first in
    // the third.
    const struct {
        const char* method;
        const char* target;
        int status;
        const char* route;  // for 200
        json params;
        const char* allow;  // for 405
    } cases[] = {
        {"GET", "/produtos/7", 200, "produto", {{"id", "7"}}, ""},
        {"PUT", "/produtos/7", 200, "produto alterado", {{"id", "7"}}, ""},
        {"POST", "/produtos/importar", 200, "importar", json::object(), ""},
        {"GET", "/produtos/7/estoque", 200, "estoque do produto", {{"id", "7"}}, ""},
        {"GET", "/produtos/7/preco", 200, "campo do produto", {{"id", "7"}, {"campo", "preco"}}, ""},
        {"GET", "/produtos/importar/estoque", 200, "estoque do produto", {{"id", "importar"}}, ""},
        // Left to right: a literal in the second segment beats one in the third.
        {"GET", "/a/b/c", 200, "b y", {{"y", "c"}}, ""},
        {"GET", "/a/q/c", 200, "x c", {{"x", "q"}}, ""},
        {"GET", "/a/b/r", 200, "b y", {{"y", "r"}}, ""},
        {"GET", "/a/q/r", 200, "x z", {{"x", "q"}, {"z", "r"}}, ""},
        // A literal path belongs to its own routes, not to the parameter's.
        {"GET", "/produtos/importar", 405, "", nullptr, "POST"},
        {"DELETE", "/produtos/7", 405, "", nullptr, "GET, PUT"},
        {"POST", "/a/b/c", 405, "", nullptr, "GET"},
        {"GET", "/produtos", 404, "", nullptr, ""},
        {"GET", "/produtos/", 404, "", nullptr, ""},
        {"GET", "/produtos/7/estoque/x", 404, "", nullptr, ""},
        {"GET", "/a//c", 404, "", nullptr, ""},
        {"GET", "/b/b/c", 404, "", nullptr, ""},
    };
    // The same routes added in the opposite order must give the same results, which rules out a
    // router that takes the first match.
    auto reversed = routes;
    std::reverse(reversed.begin(), reversed.end());
    for (const auto& order : {routes, reversed}) {
        const auto router = routerOf(order);
        // Compares pointers, not text: both lists are copies holding the same name pointers, so
        // this is true for the list that begins with the same route. It just marks the failure
        // messages of the second pass.
        const bool forward = order.front().name == routes.front().name;
        for (const auto& c : cases) {
            const auto res = dispatch(router, c.method, c.target);
            const std::string where = std::string(c.method) + " " + c.target + (forward ? "" : " (reversed)");
            // Stops the test at a wrong status, since the checks below depend on which kind of
            // body came back.
            ASSERT_EQ(res.status, c.status) << where << ": " << res.body;
            const auto body = json::parse(res.body);
            if (c.status == 200) {
                EXPECT_EQ(body["rota"], c.route) << where;
                EXPECT_EQ(body["params"], c.params) << where;
            } else {
                EXPECT_EQ(body["detail"], c.status == 405 ? "Método não permitido para este endereço."
                                                          : "Recurso não encontrado.")
                    << where;
            }
            // For DELETE /produtos/7 the expected "GET, PUT" is the same in both passes, although
            // PUT is added first in the reversed one: the methods are listed in an order of their
            // own, not that of registration.
            EXPECT_EQ(http::firstValue(res.headers, "Allow").value_or(""), c.allow) << where;
        }
    }
}

}  // namespace
}  // namespace mervana::service::testing
