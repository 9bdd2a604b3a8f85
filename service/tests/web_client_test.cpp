// The service hands plain browsers the same web client the agent carries.

#include "service/tests/support/service_fixture.hpp"
#include "common/testing/web_client_routes.hpp"

namespace mervana::service::testing {
namespace {

const EmbeddedFile kFiles[] = {{"index.html", "<html>Mervana</html>"}, {"sw.js", "self;"}};
const EmbeddedFiles kWebClient{kFiles};

class WebClientTest : public ServiceTest {
protected:
    WebClientTest() { router_.serveWebClient(kWebClient); }
    http::Response get(const std::string& target) {
        http::Request request;
        request.method = "GET";
        request.target = target;
        request.headers.emplace_back("Host", kServiceHost);
        return router_.dispatch(request, *db_, config_);
    }
};

TEST_F(WebClientTest, ServesThePageUnderAppWithTheAgentsRules) {
    const auto page = get("/app/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<html>Mervana</html>");
    EXPECT_EQ(http::firstValue(page.headers, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(http::firstValue(page.headers, "Cache-Control"), "no-cache");
    EXPECT_EQ(get("/app/sw.js").body, "self;");
    for (const char* missing : mervana::testing::kNamesNotServed) {
        const auto answer = get(missing);
        EXPECT_EQ(answer.status, 404) << missing;
        EXPECT_EQ(answer.body, "404 page not found\n") << missing;
    }
    EXPECT_EQ(get("/app/../me").status, 404) << "no way out of the page's folder";
}

TEST_F(WebClientTest, SendsTheRootAndAppToThePage) {
    for (const auto& c : mervana::testing::kPageRedirects) {
        const auto answer = get(c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        EXPECT_EQ(http::firstValue(answer.headers, "Location"), c.location) << c.target;
    }
    EXPECT_EQ(get("/me").status, 401) << "the business routes are untouched";
}

TEST_F(WebClientTest, IsServedOnlyUnderTheServicesNames) {
    const auto under = [&](const std::string& host) {
        http::Request request{"GET", "/app/", {{"Host", host}}, ""};
        return router_.dispatch(request, *db_, config_);
    };
    EXPECT_EQ(under("127.0.0.1:48766").status, 200);
    EXPECT_EQ(under("localhost:48766").status, 200);
    const auto foreign = under("mervana.test:48766");
    EXPECT_EQ(foreign.status, 421);
    EXPECT_EQ(foreign.body.find("Mervana</html>"), std::string::npos);
    config_.allowedHosts = {"mervana.test"};
    EXPECT_EQ(under("mervana.test:48766").status, 200);
    EXPECT_EQ(under("mervana.test:48766").body, "<html>Mervana</html>");
}

}  // namespace
}  // namespace mervana::service::testing
