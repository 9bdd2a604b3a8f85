/*
 * Pins the exact text that appendString, appendNumber and dump produce. The two append functions
 * add to a string they are given, so each table case starts with an empty one.
 */
#include "common/json_writer.hpp"

#include <gtest/gtest.h>

namespace mervana::json {
namespace {

TEST(JsonWriter, EscapesStrings) {
    // The input nul\0x needs its explicit length of 5, since a plain literal would end at the
    // zero. The overlong \xC0\xAF yields one replacement for each of its two bytes.
    const struct { std::string in, out; } cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"<script>&", R"("\u003cscript\u003e\u0026")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"conteúdo ação", "\"conteúdo ação\""},
        {"\xE2\x80\xA8", R"("\u2028")"},
        {"bad\xFFutf8", R"("bad\ufffdutf8")"},
        {"\xC0\xAF", R"("\ufffd\ufffd")"},  // overlong form of '/'
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) {
        std::string out;
        appendString(out, c.in);
        EXPECT_EQ(out, c.out) << "input: " << c.in;
    }
}

TEST(JsonWriter, WritesNumbersInShortestForm) {
    // The form changes at both ends: 1e20 and 1e-6 are written out, while 1e21 and 1e-7 take an
    // exponent.
    const struct { double in; const char* out; } cases[] = {
        {0, "0"},         {3, "3"},           {-2.5, "-2.5"},        {0.1, "0.1"},
        {1e20, "100000000000000000000"},      {1e21, "1e+21"},       {1e-6, "0.000001"},
        {1e-7, "1e-7"},   {123456.789, "123456.789"},                {-1.5e-10, "-1.5e-10"},
        {12345678901234567890.0, "12345678901234567000"}, {0.000123, "0.000123"}, {1.5e300, "1.5e+300"},
    };
    for (const auto& c : cases) {
        std::string out;
        appendNumber(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(JsonWriter, WritesCompactWithSortedMembers) {
    const auto doc = nlohmann::json::parse(R"({"b":[1,2.5,{"z":null,"a":true}],"a":"x<y","B":-3})");
    // B comes before a because upper-case letters have lower byte values; the inner object is
    // sorted too.
    EXPECT_EQ(dump(doc), R"({"B":-3,"a":"x\u003cy","b":[1,2.5,{"a":true,"z":null}]})");
}

}  // namespace
}  // namespace mervana::json
