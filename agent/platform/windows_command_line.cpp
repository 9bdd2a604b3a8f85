#include "agent/platform/windows_command_line.hpp"

namespace mervana::platform {
namespace {

// A newline or vertical tab does not split arguments, but some readers treat
// them as blanks, so they are quoted as well; quoting never hurts.
bool needsQuotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

}  // namespace

std::string quoteWindowsArgument(std::string_view arg) {
    if (!needsQuotes(arg)) return std::string(arg);
    // Backslashes are literal except in front of a quote, where each pair
    // reads as one backslash and an odd one escapes the quote. So a run of
    // them is doubled when a quote follows, which includes the closing quote.
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args) {
    // The program name is read by other rules: up to the next blank, or
    // between two quotes with backslashes taken literally. A Windows path
    // cannot contain a quote, so enclosing it is enough.
    std::string line;
    if (program.empty() || program.find_first_of(" \t") != std::string_view::npos) {
        line = "\"" + std::string(program) + "\"";
    } else {
        line = std::string(program);
    }
    for (const auto& arg : args) {
        line += ' ';
        line += quoteWindowsArgument(arg);
    }
    return line;
}

}  // namespace mervana::platform
