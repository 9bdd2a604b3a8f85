/*
 * Checks which programs launchBrowser starts, in what order, and what it reports, without starting
 * a real one. FakeMachine supplies the environment, the existing files and the programs that fail
 * through a platform::System, and records every attempt. Each case in the table runs on a fresh
 * machine and a fresh temporary directory, after which the recorded calls, the result and the
 * profile directory are compared.
 */
#include "agent/src/launcher.hpp"

#include "agent/platform/system.hpp"
#include "common/testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

namespace mervana::agent {
namespace {

const std::string kEdge64 = "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kEdge32 = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kUrl = "http://127.0.0.1:48765/app/";

using Call = std::vector<std::string>;  // program, then arguments

// A machine with some files and some programs that refuse to start.
struct FakeMachine {
    std::map<std::string, std::string> env;
    std::set<std::string> files;
    // Programs listed here are still recorded in started; only their result is false.
    std::set<std::string> failing;
    std::vector<Call> started;

    // The lambdas hold a pointer to this object, so the machine has to outlive the System it
    // returns and stay where it is.
    platform::System system() {
        platform::System s;
        s.getEnv = [this](const std::string& n) -> std::optional<std::string> {
            const auto it = env.find(n);
            // An unset variable gives no value at all, which is different from one set to empty
            // text.
            return it == env.end() ? std::nullopt : std::optional(it->second);
        };
        s.homeDir = [] { return std::optional<std::string>("/home/x"); };
        s.fileExists = [this](const std::string& p) { return files.count(p) > 0; };
        s.startProcess = [this](const std::string& program, const std::vector<std::string>& args) {
            Call call{program};
            call.insert(call.end(), args.begin(), args.end());
            // Recorded before the result is known, so failed attempts show up in the expected
            // calls too.
            started.push_back(call);
            return failing.count(program) == 0;
        };
        return s;
    }
};

const std::string kPf86Edge = "D:\\PF86\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kPfEdge = "D:\\PF\\Microsoft\\Edge\\Application\\msedge.exe";
// Stands for the profile directory in the expected calls.
const std::string kProfile = "<profile>";

// Which browser each variant starts on a given machine, in which order it
// tries the others, and whether the launch counts as a success.
TEST(LaunchBrowser, TriesBrowsersInTheVariantsOrder) {
    using Kind = Variant::Kind;
    const Call edgeApp32{kEdge32, "--user-data-dir=" + kProfile, "--app=" + kUrl, "--start-maximized", "--no-first-run"};
    // The empty argument is the window title for start, which may otherwise take a quoted address
    // as the title.
    const Call cmdStart{"cmd", "/c", "start", "", kUrl};
    const Call rundll{"rundll32", "url.dll,FileProtocolHandler", kUrl};
    const auto desktopEdge = [&](const std::string& path) {
        return Call{path, "--user-data-dir=" + kProfile, "--app=" + kUrl, "--start-maximized", "--no-first-run"};
    };
    // In the third case three Edge paths exist and fail, cmd fails, and rundll32 succeeds: five
    // calls and a true result. In the console case with two Edge files, only the fixed path is
    // tried after cmd; its failure ends the search with false.
    const struct {
        const char* name;
        Kind kind;
        std::map<std::string, std::string> env;
        std::set<std::string> files, failing;
        bool launched;
        std::vector<Call> started;
        // True for the desktop rows even where no Edge is found, and false for the console rows,
        // whose Edge call carries no profile argument.
        bool profileMade;
    } cases[] = {
        {"desktop: Edge in app mode with its own profile", Kind::Desktop,
         {{"PROGRAMFILES(X86)", "C:\\Program Files (x86)"}}, {kEdge32}, {}, true, {edgeApp32}, true},
        {"desktop: no variables, Edge only at the fixed 64-bit path, found last", Kind::Desktop,
         {}, {kEdge64}, {}, true, {desktopEdge(kEdge64)}, true},
        {"desktop: every candidate fails, then cmd, then rundll32", Kind::Desktop,
         {{"PROGRAMFILES(X86)", "D:\\PF86\\"}, {"PROGRAMFILES", "D:\\PF"}}, {kPf86Edge, kPfEdge, kEdge64},
         {kPf86Edge, kPfEdge, kEdge64, "cmd"}, true,
         {desktopEdge(kPf86Edge), desktopEdge(kPfEdge), desktopEdge(kEdge64), cmdStart, rundll}, true},
        {"desktop: without Edge, the default browser through cmd", Kind::Desktop,
         {}, {}, {}, true, {cmdStart}, true},
        {"console: the default browser, never Edge", Kind::Console,
         {}, {kEdge64, kEdge32}, {}, true, {cmdStart}, false},
        {"console: Edge only when cmd fails, and nothing after it", Kind::Console,
         {{"PROGRAMFILES", "D:\\PF"}}, {kEdge64, kPfEdge}, {"cmd", kEdge64}, false,
         {cmdStart, {kEdge64, "--app=" + kUrl, "--start-maximized"}}, false},
        {"console: without Edge, rundll32 after cmd", Kind::Console,
         {}, {}, {"cmd"}, true, {cmdStart, rundll}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so a profile directory made by an earlier row cannot satisfy a later
        // one.
        testing::TempDir dir;
        FakeMachine machine{c.env, c.files, c.failing, {}};
        EXPECT_EQ(launchBrowser(c.kind, dir.path(), machine.system()), c.launched);
        const std::string profile = dir.file("EdgeProfile");
        auto expected = c.started;
        // The real path is known only now, so the placeholder is replaced in a copy of the row:
        // --user-data-dir=<profile> becomes the EdgeProfile path inside this case's directory.
        for (auto& call : expected)
            for (auto& arg : call)
                if (const auto at = arg.find(kProfile); at != std::string::npos) arg.replace(at, kProfile.size(), profile);
        EXPECT_EQ(machine.started, expected);
        EXPECT_EQ(std::filesystem::is_directory(profile), c.profileMade);
    }
}

}  // namespace
}  // namespace mervana::agent
