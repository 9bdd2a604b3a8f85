/*
 * Checks which Host and Origin headers refuseForeignRequest accepts, by running tables of header
 * sets through it; an empty result lets the request pass, and a refusal is an HTTP answer with
 * status 403 and a JSON detail.
 */
#include "agent/src/access_guard.hpp"

#include <gtest/gtest.h>

namespace mervana::agent {
namespace {

http::Request requestWith(http::Headers headers) {
    http::Request req;
    req.method = "POST";
    req.target = "/vendas";
    req.headers = std::move(headers);
    return req;
}

TEST(AccessGuard, LetsTheAgentsOwnPagePass) {
    const http::Headers allowed[] = {
        {{"Host", "127.0.0.1:48765"}},
        {{"Host", "localhost:48765"}},
        {{"Host", "LOCALHOST:48765"}},
        {{"Host", "127.0.0.1:48765"}, {"Origin", "http://127.0.0.1:48765"}},
        {{"Host", "127.0.0.1:48765"}, {"Origin", "http://localhost:48765"}},
    };
    // The Host value is printed to identify a failing row; front() needs the non-empty rows of
    // this table.
    for (const auto& headers : allowed)
        EXPECT_FALSE(refuseForeignRequest(requestWith(headers))) << headers.front().second;
}

TEST(AccessGuard, RefusesOtherHostsAndOrigins) {
    // The row with two Hosts puts the accepted one first, so looking at the first alone would miss
    // it. The last Origin begins with an accepted one, which rules out prefix matching.
    const http::Headers refused[] = {
        {},
        {{"Host", "evil.example:48765"}},       // DNS rebinding
        {{"Host", "127.0.0.1"}},
        {{"Host", "127.0.0.1:48766"}},
        {{"Host", "127.0.0.1:48765"}, {"Host", "evil.example"}},
        {{"Host", "127.0.0.1:48765"}, {"Origin", "https://evil.example"}},
        {{"Host", "127.0.0.1:48765"}, {"Origin", "null"}},
        {{"Host", "127.0.0.1:48765"}, {"Origin", "http://127.0.0.1:48765.evil.example"}},
    };
    for (const auto& headers : refused) {
        const auto refusal = refuseForeignRequest(requestWith(headers));
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->status, 403);
        EXPECT_EQ(http::firstValue(refusal->headers, "Content-Type"), "application/json");
        EXPECT_TRUE(refusal->body.starts_with("{\"detail\":\""));
    }
}

}  // namespace
}  // namespace mervana::agent
