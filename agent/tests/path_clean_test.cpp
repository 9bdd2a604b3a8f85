/*
 * Runs cleanPath over a table of paths and their cleaned forms. Climbing stops at the root, so
 * /../../etc becomes /etc; a final slash survives, but /a/b/.. gives /a without one.
 */
#include "agent/src/path_clean.hpp"

#include <gtest/gtest.h>

namespace mervana::agent {
namespace {

TEST(CleanPath, RemovesDotsAndRepeatedSlashes) {
    const struct { const char* in; const char* out; } cases[] = {
        {"/", "/"},
        {"/app/", "/app/"},
        {"/produtos", "/produtos"},
        {"//produtos", "/produtos"},
        {"/a//b", "/a/b"},
        {"/a/./b", "/a/b"},
        {"/a/../b", "/b"},
        {"/../../etc", "/etc"},
        {"/app/..", "/"},
        {"/a/b/", "/a/b/"},
        {"/a/b/./", "/a/b/"},
        {"/a/b//", "/a/b/"},
        {"/a/b/..", "/a"},
        {"/a..b/.c", "/a..b/.c"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mervana::agent
