// Reading an upstream answer's header lines as both HTTP clients do: what
// is taken for a name and a value, and which headers stay behind.

#include "agent/platform/answer_headers.hpp"

#include <gtest/gtest.h>

namespace mervana::platform {
namespace {

TEST(AnswerHeaders, LinesSplitIntoNameAndTrimmedValue) {
    const struct {
        const char* line;
        const char* name;   // nullptr: no header in the line
        const char* value;
    } cases[] = {
        {"Content-Type: application/json", "Content-Type", "application/json"},
        {"content-type:text/html", "content-type", "text/html"},
        {"X-Blanks: \t a b \t ", "X-Blanks", "a b"},
        {"Location: http://a.test:8080/x?y=1", "Location", "http://a.test:8080/x?y=1"},
        {"X-Empty:", "X-Empty", ""},
        {"X-Empty: \t ", "X-Empty", ""},
        // Only blanks and tabs are trimmed; the caller takes the line end off.
        {"X-End: v\r", "X-End", "v\r"},
        // The name is kept as sent, even with blanks in it.
        {"X-Odd : v", "X-Odd ", "v"},
        {"", nullptr, nullptr},
        {"no colon here", nullptr, nullptr},
        {": no name", nullptr, nullptr},
        {":", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto header = parseHeaderLine(c.line);
        if (!c.name) {
            EXPECT_FALSE(header) << '"' << c.line << '"';
            continue;
        }
        ASSERT_TRUE(header) << '"' << c.line << '"';
        EXPECT_EQ(header->first, c.name) << '"' << c.line << '"';
        EXPECT_EQ(header->second, c.value) << '"' << c.line << '"';
    }
}

TEST(AnswerHeaders, OnlyConnectionHeadersAreHopByHop) {
    const struct {
        const char* name;
        bool hopByHop;
    } cases[] = {
        {"Transfer-Encoding", true}, {"transfer-encoding", true}, {"Connection", true},
        {"CONNECTION", true},        {"Keep-Alive", true},        {"keep-alive", true},
        {"Content-Length", false},   {"Content-Type", false},     {"Set-Cookie", false},
        {"Location", false},         {"Connection-X", false},     {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isHopByHop(c.name), c.hopByHop) << '"' << c.name << '"';
}

}  // namespace
}  // namespace mervana::platform
