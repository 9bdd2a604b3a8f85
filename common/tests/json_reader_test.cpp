/*
 * Checks that reading bounds how deeply a document nests before it is parsed, and that writing
 * refuses values nested too deeply. nested() builds the bracket texts, and kMaxDepth sets the
 * depths on both sides of the limit.
 */
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace mervana::json {
namespace {

std::string nested(int depth, char open = '[', char close = ']') {
    return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

TEST(JsonReader, CountsNestingOutsideStringsOnly) {
    // The depth is the deepest point reached, with objects and arrays counted alike:
    // {"a":[{"b":[]}]} opens four levels.
    const struct { std::string text; int depth; } cases[] = {
        {"1", 0},
        {"[]", 1},
        {R"({"a":[{"b":[]}]})", 4},
        {R"(["[[[[", "\"[[["])", 1},        // brackets inside strings, an escaped quote
        {R"(["\\", [1]])", 2},              // an escaped backslash ends before the quote
        {"]]]][", 1},                       // stray closers do not go below zero
    };
    for (const auto& c : cases) EXPECT_EQ(nestingDepth(c.text), c.depth) << c.text;
}

TEST(JsonReader, RefusesDocumentsNestedBeyondTheLimitWithoutParsingThem) {
    ReadError error = ReadError::None;
    EXPECT_TRUE(read(nested(kMaxDepth), &error));
    EXPECT_EQ(error, ReadError::None);

    // 100,000 levels would overflow the stack of a recursive reader or writer.
    for (const auto& text : {nested(kMaxDepth + 1), nested(100000, '[', ' '), std::string(100000, '{')}) {
        EXPECT_FALSE(read(text, &error));
        // Two of these texts are never closed and so are no JSON at all; TooDeep instead of
        // NotJson shows that the depth is checked first.
        EXPECT_EQ(error, ReadError::TooDeep);
    }
    EXPECT_FALSE(read("{\"a\":", &error));
    EXPECT_EQ(error, ReadError::NotJson);
}

TEST(JsonWriter, RefusesValuesNestedTooDeeplyInsteadOfOverflowing) {
    nlohmann::json deep = 1;
    for (int i = 0; i < 2 * kMaxDepth + 1; ++i) deep = nlohmann::json::array({std::move(deep)});
    EXPECT_THROW(dump(deep), std::length_error);
    nlohmann::json fine = 1;
    for (int i = 0; i < kMaxDepth; ++i) fine = nlohmann::json::array({std::move(fine)});
    // The 1 goes between openers and closers: depth 2 would give [[1]].
    EXPECT_EQ(dump(fine), nested(kMaxDepth).insert(static_cast<std::size_t>(kMaxDepth), "1"));
}

}  // namespace
}  // namespace mervana::json
