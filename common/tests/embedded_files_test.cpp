/*
 * Checks how serveEmbedded answers paths from a small table held in memory, and how contentTypeFor
 * picks a type from a name. The serving tests share one constant table and walk lists of paths,
 * comparing status, body and headers for each. The type test calls contentTypeFor directly.
 */
#include "common/embedded_files.hpp"
#include "common/testing/web_client_routes.hpp"

#include <iterator>
#include <vector>

#include <gtest/gtest.h>

namespace mervana {
namespace {

const EmbeddedFile kFiles[] = {
    {"index.html", "<html></html>"},
    {"sw.js", "self;"},
    {"manifest.json", "{}"},
    {"icon-192.png", "\x89PNG"},
    {"a..b.js", "never served"},
};
const EmbeddedFiles kEmbedded{kFiles};

TEST(EmbeddedFiles, ServesFilesWithTheirTypes) {
    const struct { const char* path; const char* body; const char* type; } cases[] = {
        {"/app/", "<html></html>", "text/html; charset=utf-8"},
        {"/app/index.html", "<html></html>", "text/html; charset=utf-8"},
        {"/app/sw.js", "self;", "text/javascript; charset=utf-8"},
        {"/app/manifest.json", "{}", "application/json"},
        {"/app/icon-192.png", "\x89PNG", "image/png"},
    };
    for (const auto& c : cases) {
        const auto res = serveEmbedded(kEmbedded, c.path);
        EXPECT_EQ(res.status, 200) << c.path;
        EXPECT_EQ(res.body, c.body) << c.path;
        EXPECT_EQ(http::firstValue(res.headers, "Content-Type"), c.type) << c.path;
        EXPECT_EQ(http::firstValue(res.headers, "Cache-Control"), "no-cache") << c.path;
    }
}

TEST(EmbeddedFiles, AnswersNotFoundAsPlainText) {
    std::vector<const char*> paths(std::begin(testing::kNamesNotServed), std::end(testing::kNamesNotServed));
    // The table does hold a..b.js, so its 404 comes from refusing the name and not from a missing
    // entry.
    paths.insert(paths.end(), {"/app/a..b.js", "/app/../index.html", "/app/sub/"});
    for (const char* path : paths) {
        const auto res = serveEmbedded(kEmbedded, path);
        EXPECT_EQ(res.status, 404) << path;
        EXPECT_EQ(res.body, "404 page not found\n") << path;
        EXPECT_EQ(http::firstValue(res.headers, "Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(http::firstValue(res.headers, "X-Content-Type-Options"), "nosniff");
    }
}

TEST(EmbeddedFiles, TakesTheExtensionAfterTheLastSeparator) {
    // The only dot lies in the directory part, so the name has no extension and the type is empty.
    EXPECT_EQ(contentTypeFor("dir.js/file"), "");
    EXPECT_EQ(contentTypeFor("dir\\x.png"), "image/png");
    // Only the text after the last dot counts: json, not tar.json.
    EXPECT_EQ(contentTypeFor("archive.tar.json"), "application/json");
}

}  // namespace
}  // namespace mervana
