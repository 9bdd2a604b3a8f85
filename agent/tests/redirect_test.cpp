// Following redirects by hand: where a Location leads, which method and body
// go on, and which headers stay behind when the origin changes.

#include "agent/platform/redirect.hpp"

#include <gtest/gtest.h>

namespace mervana::platform {
namespace {

TEST(Redirect, LocationsResolveAgainstTheAnsweredAddress) {
    // A relative name replaces what follows the last slash of the base path, so /x/y with z gives
    // /x/z, and the old query is dropped. A location of only a query keeps the path, and a
    // fragment is cut off. Empty expected text means there is nowhere to go: another scheme or an
    // unreadable base.
    const struct {
        const char* base;
        const char* location;
        const char* expected;
    } cases[] = {
        {"http://a.test/x/y?q=1", "https://b.test/z", "https://b.test/z"},
        {"http://a.test/x/y?q=1", "HTTP://B.test:81/z", "HTTP://B.test:81/z"},
        {"https://a.test/x/y", "//b.test/z?k", "https://b.test/z?k"},
        {"http://a.test:8080/x/y?q=1", "/z", "http://a.test:8080/z"},
        {"http://a.test/x/y?q=1", "z?k=2", "http://a.test/x/z?k=2"},
        {"http://a.test/x/", "z", "http://a.test/x/z"},
        {"http://a.test", "z", "http://a.test/z"},
        {"http://a.test/x/y?q=1", "?q=2", "http://a.test/x/y?q=2"},
        {"http://a.test/x/y?q=1", "/z#part", "http://a.test/z"},
        {"http://a.test/x", "mailto:a@b.test", ""},
        {"http://a.test/x", "ftp://a.test/f", ""},
        {"not an address", "/z", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolveLocation(c.base, c.location), c.expected) << c.base << " + " << c.location;
    }
}

TEST(Redirect, OriginsAreSchemeHostAndPort) {
    // Host case does not matter, and a missing port equals the scheme's default: 80 for http, 443
    // for https.
    EXPECT_TRUE(sameOrigin("http://A.test/x", "http://a.test:80/y"));
    EXPECT_TRUE(sameOrigin("https://a.test:443/x", "https://a.test/y?z"));
    EXPECT_TRUE(sameOrigin("http://127.0.0.1:48766/x", "http://127.0.0.1:48766/"));
    EXPECT_FALSE(sameOrigin("https://a.test/x", "http://a.test/x"));
    EXPECT_FALSE(sameOrigin("http://a.test/x", "http://b.test/x"));
    EXPECT_FALSE(sameOrigin("http://127.0.0.1:48766/x", "http://127.0.0.1:48767/x"));
    // An address that cannot be parsed does not match a valid one, so credentials are not carried
    // over to it.
    EXPECT_FALSE(sameOrigin("http://a.test/x", "nonsense"));
}

TEST(Redirect, MethodAndBodyThatGoOnForEachStatus) {
    // 301 and 302 turn POST into GET but leave PUT alone; 303 turns both into GET and keeps HEAD;
    // 307 and 308 keep the method. In the followed rows the body is dropped exactly where the
    // method changes. keepBody is not looked at where nextMethod is null.
    const struct {
        int status;
        const char* method;
        const char* nextMethod;  // nullptr: not followed
        bool keepBody;
    } cases[] = {
        {301, "POST", "GET", false}, {302, "POST", "GET", false}, {303, "POST", "GET", false},
        {301, "GET", "GET", true},   {302, "PUT", "PUT", true},   {303, "PUT", "GET", false},
        {303, "HEAD", "HEAD", true}, {307, "POST", "POST", true}, {308, "POST", "POST", true},
        {300, "GET", nullptr, true}, {304, "GET", nullptr, true}, {200, "GET", nullptr, true},
    };
    for (const auto& c : cases) {
        const auto next = nextRequest("http://a.test/vendas", c.method, c.status, "/novo");
        if (!c.nextMethod) {
            EXPECT_FALSE(next) << c.status;
            continue;
        }
        // Fatal, because the lines below dereference next.
        ASSERT_TRUE(next) << c.status << " " << c.method;
        EXPECT_EQ(next->url, "http://a.test/novo");
        EXPECT_EQ(next->method, c.nextMethod) << c.status << " " << c.method;
        EXPECT_EQ(next->keepBody, c.keepBody) << c.status << " " << c.method;
    }
    EXPECT_FALSE(nextRequest("http://a.test/x", "GET", 302, "mailto:a@b.test")) << "nowhere to go";
    EXPECT_FALSE(nextRequest("http://a.test/x", "GET", 302, "")) << "no Location";
}

TEST(Redirect, CredentialsStayWithTheirOrigin) {
    // The lower-case name checks that headers are matched without regard to case.
    const http::Headers sent{{"authorization", "Bearer t"}, {"Cookie", "s=1"}, {"Content-Type", "application/json"}};
    EXPECT_EQ(headersAfterRedirect(sent, true), sent);
    // Across origins both credentials go and the content type stays. The extra parentheses keep
    // the macro from splitting the braced list at its comma.
    EXPECT_EQ(headersAfterRedirect(sent, false), (http::Headers{{"Content-Type", "application/json"}}));
}

}  // namespace
}  // namespace mervana::platform
