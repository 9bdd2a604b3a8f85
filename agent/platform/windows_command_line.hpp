#pragma once
// Windows hands a new process one command-line string, which the program
// splits again (CommandLineToArgvW, the C runtime). These build that string
// so that every argument arrives whole and unchanged. They are plain string
// work, so they are built and tested on every platform.

#include <string>
#include <string_view>
#include <vector>

namespace mervana::platform {

// The argument as it must appear on the command line: unchanged when that is
// unambiguous, otherwise in double quotes with its quotes and the backslashes
// before them escaped.
std::string quoteWindowsArgument(std::string_view arg);

// Program, then each argument, separated by blanks; what CreateProcessW takes.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace mervana::platform
