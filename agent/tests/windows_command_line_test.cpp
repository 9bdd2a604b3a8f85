/*
 * Checks how an argument list becomes one Windows command line, from both sides. Tables and whole
 * lines are compared with exact texts, while a round trip splits a built line again with a small
 * parser written here and expects the same arguments back, so the quoting and splitting rules must
 * agree.
 */
#include "agent/platform/windows_command_line.hpp"

#include <gtest/gtest.h>

namespace mervana::platform {
namespace {

struct QuoteCase {
    std::string arg;
    std::string expected;
};

TEST(WindowsCommandLineTest, QuotesOnlyWhatWouldOtherwiseBeMisread) {
    const QuoteCase cases[] = {
        {"abc", "abc"},
        {"url.dll,FileProtocolHandler", "url.dll,FileProtocolHandler"},
        {"http://127.0.0.1:48765/app/", "http://127.0.0.1:48765/app/"},
        // Without quotes around them, backslashes are literal, even at the end.
        {"C:\\dir\\", "C:\\dir\\"},
        {"a\\\\b", "a\\\\b"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"a\nb", "\"a\nb\""},
        {"\"", "\"\\\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        // Backslashes in front of a quote are doubled, and one more escapes it.
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"\\\\\"", "\"\\\\\\\\\\\"\""},
        // Inside quotes, backslashes before the closing quote are doubled ...
        {"C:\\dir with blank\\", "\"C:\\dir with blank\\\\\""},
        // ... and the others stay as they are.
        {"C:\\Users\\Ana Maria\\EdgeProfile", "\"C:\\Users\\Ana Maria\\EdgeProfile\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteWindowsArgument(c.arg), c.expected) << "argument: " << c.arg;
}

// The splitting that the C runtime and CommandLineToArgvW apply to the
// arguments after the program name.
std::vector<std::string> splitArguments(std::string_view line) {
    std::vector<std::string> args;
    std::string current;
    // Kept apart from current, because a pair of quotes with nothing between them starts a token
    // without adding a character, and that empty argument must still be pushed.
    bool inToken = false;
    bool quoted = false;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // Blanks and tabs end a token only outside quotes; several in a row add nothing, since
        // inToken is already false after the first.
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inToken) args.push_back(current);
            current.clear();
            inToken = false;
            ++i;
            continue;
        }
        inToken = true;
        if (c == '\\') {
            std::size_t n = 0;
            while (i < line.size() && line[i] == '\\') ++n, ++i;
            // A run of backslashes is special only before a quote, where half of them are kept.
            // With 5, two are kept and the quote is literal; with 4, two are kept and the quote
            // stays unread, so the next pass toggles quoted.
            if (i < line.size() && line[i] == '"') {
                current.append(n / 2, '\\');
                if (n % 2 == 1) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else {
            current += c;
        }
        ++i;
    }
    // The last argument has no separator after it that would push it.
    if (inToken) args.push_back(current);
    return args;
}

TEST(WindowsCommandLineTest, EveryArgumentIsReadBackWholeAndUnchanged) {
    // Covers empty, blank-only and tab-only arguments, and backslashes before a quote or at the
    // end, where one too few would escape the closing quote and join neighbours.
    const std::vector<std::string> args = {
        "/c", "start", "", "http://127.0.0.1:48765/app/", "a b", "\\", "\\\\", "ends with \\",
        "\"quoted\"", "\\\"", "x\\\\\"y z\\", "\t", " ", "C:\\Program Files\\x.exe", "two  blanks",
    };
    const std::string line = windowsCommandLine("prog", args);
    // Must hold before substr(5) drops the program name, as substr throws when the line is shorter
    // than that.
    ASSERT_EQ(line.rfind("prog ", 0), 0u) << line;
    EXPECT_EQ(splitArguments(std::string_view(line).substr(5)), args) << line;
}

TEST(WindowsCommandLineTest, CommandLinesOfTheLauncher) {
    EXPECT_EQ(windowsCommandLine("cmd", {"/c", "start", "", "http://127.0.0.1:48765/app/"}),
              "cmd /c start \"\" http://127.0.0.1:48765/app/");
    EXPECT_EQ(windowsCommandLine("rundll32", {"url.dll,FileProtocolHandler", "http://127.0.0.1:48765/app/"}),
              "rundll32 url.dll,FileProtocolHandler http://127.0.0.1:48765/app/");
    // The program name takes no backslash escapes: a path is only enclosed.
    EXPECT_EQ(windowsCommandLine("C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
                                 {"--user-data-dir=C:\\Users\\Ana Maria\\AppData\\Roaming\\Mervana\\EdgeProfile",
                                  "--app=http://127.0.0.1:48765/app/", "--start-maximized", "--no-first-run"}),
              "\"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe\" "
              "\"--user-data-dir=C:\\Users\\Ana Maria\\AppData\\Roaming\\Mervana\\EdgeProfile\" "
              "--app=http://127.0.0.1:48765/app/ --start-maximized --no-first-run");
    EXPECT_EQ(windowsCommandLine("C:\\Tools\\msedge.exe", {}), "C:\\Tools\\msedge.exe");
}

}  // namespace
}  // namespace mervana::platform
