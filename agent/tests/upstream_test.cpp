/*
 * Tests the helpers that handle headers, the service address and the session token, using literal
 * inputs and no network. The header tests compare whole lists, so order and repeated names count
 * as much as the values. The address test checks both the normalised result and the error text.
 * The token test runs its steps on one Store, so each step starts from the token the previous one
 * left.
 */
#include "agent/src/upstream.hpp"

#include "agent/src/store.hpp"

#include <gtest/gtest.h>

namespace mervana::agent {
namespace {

TEST(CanonicalHeaderName, CapitalisesEachWord) {
    // The first letter of each part between hyphens is raised and the rest lowered, so ETAG
    // becomes Etag. The empty part in a--b is harmless, and a name with a blank is no valid header
    // name and comes back unchanged.
    const struct { const char* in; const char* out; } cases[] = {
        {"content-type", "Content-Type"}, {"ETAG", "Etag"},         {"x-mervana-offline", "X-Mervana-Offline"},
        {"set-cookie", "Set-Cookie"},     {"a--b", "A--B"},         {"bad header", "bad header"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(canonicalHeaderName(c.in), c.out) << c.in;
}

TEST(CopyHeaders, CopiesEveryValueInOrderButThreeNames) {
    const http::Headers source = {{"host", "127.0.0.1:48765"}, {"cookie", "a=1"},
                                  {"Connection", "keep-alive"}, {"content-length", "12"},
                                  {"x-dup", "1"},   {"Authorization", "Bearer t"},
                                  {"X-DUP", "2"},   {"origin", "http://127.0.0.1:48765"}};
    // An entry already present shows that copying appends and does not clear the destination.
    http::Headers destination = {{"Existing", "kept"}};
    copyHeaders(source, destination);
    // Host, Connection and Content-Length are gone. Both X-Dup values stay as separate entries in
    // their old order, with the names rewritten in canonical form.
    const http::Headers expected = {{"Existing", "kept"}, {"Cookie", "a=1"},   {"X-Dup", "1"},
                                    {"Authorization", "Bearer t"}, {"X-Dup", "2"},
                                    {"Origin", "http://127.0.0.1:48765"}};
    EXPECT_EQ(destination, expected);
}

// Headers that belong to one connection never cross the agent, in either
// direction: the fixed hop-by-hop names and whatever Connection names.
TEST(CopyHeaders, DropsHopByHopHeadersAndThoseNamedInConnection) {
    // Both Connection lines must be read, split at commas, trimmed and compared without regard to
    // case: the first removes x-secret and X-Other, the second X-Third.
    const http::Headers source = {{"TE", "trailers"},          {"Keep-Alive", "timeout=5"},
                                  {"Upgrade", "websocket"},      {"Proxy-Authorization", "Basic eDp5"},
                                  {"Proxy-Connection", "close"}, {"Trailer", "X-Sum"},
                                  {"Transfer-Encoding", "chunked"}, {"Proxy-Authenticate", "Basic"},
                                  {"Connection", "close, X-Secret ,x-other"}, {"Connection", "X-Third"},
                                  {"x-secret", "1"}, {"X-Other", "2"}, {"X-Third", "3"},
                                  {"X-Kept", "4"}, {"Authorization", "Bearer t"}};
    http::Headers destination;
    copyHeaders(source, destination);
    EXPECT_EQ(destination, (http::Headers{{"X-Kept", "4"}, {"Authorization", "Bearer t"}}));
}

TEST(CheckUpstreamUrl, AcceptsHttpsAndLoopbackHttpOnly) {
    const struct { const char* in; const char* out; } accepted[] = {
        {"https://api.mervana.com.br", "https://api.mervana.com.br"},
        {"https://api.mervana.com.br/", "https://api.mervana.com.br"},
        {"https://api.example.com:8443/v1", "https://api.example.com:8443/v1"},
        {"http://127.0.0.1:48766", "http://127.0.0.1:48766"},
        {"http://localhost:8080/", "http://localhost:8080"},
        {"http://127.1.2.3", "http://127.1.2.3"},
        {"http://[::1]:9000", "http://[::1]:9000"},
    };
    for (const auto& c : accepted) {
        std::string error;
        EXPECT_EQ(checkUpstreamUrl(c.in, error), c.out) << c.in << ": " << error;
    }
    for (const char* refused : {"http://api.example.com", "http://127.0.0.1.evil.com", "http://10.0.0.1:80",
                                "ftp://127.0.0.1", "api.example.com", "https://", "https://u:p@host",
                                "https://host/?q=1", "https://host/#f", "http://127.0.0.256"}) {
        // A fresh string for each case, so a message from an earlier refusal cannot satisfy the
        // check below.
        std::string error;
        EXPECT_FALSE(checkUpstreamUrl(refused, error)) << refused;
        EXPECT_FALSE(error.empty());
    }
}

TEST(CaptureToken, KeepsOnlyBearerValuesAsSent) {
    // Shared by all the steps, so their order matters: the three that expect "bearer lower" again
    // prove that a header without a bearer token leaves the stored one alone.
    Store store;
    // The scheme is matched in any case but stored as it was sent, and of two Authorization
    // headers the first one counts.
    const struct { http::Headers headers; const char* token; } steps[] = {
        {{{"Authorization", "Bearer abc"}}, "Bearer abc"},
        {{{"authorization", "bearer lower"}}, "bearer lower"},
        {{{"Authorization", "Basic dXNlcg=="}}, "bearer lower"},  // other schemes leave it
        {{}, "bearer lower"},
        {{{"Authorization", "Bearer"}}, "bearer lower"},           // no blank after the word
        {{{"Authorization", "BEARER x"}, {"Authorization", "Bearer second"}}, "BEARER x"},
    };
    for (const auto& step : steps) {
        captureToken(store, step.headers);
        EXPECT_EQ(store.token, step.token);
    }
}

}  // namespace
}  // namespace mervana::agent
