#include "agent/src/launcher.hpp"

#include "agent/platform/system.hpp"
#include "common/testing/temp_dir.hpp"

#include <gtest/gtest.h>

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
    std::set<std::string> failing;
    std::vector<Call> started;

    platform::System system() {
        platform::System s;
        s.getEnv = [this](const std::string& n) -> std::optional<std::string> {
            const auto it = env.find(n);
            return it == env.end() ? std::nullopt : std::optional(it->second);
        };
        s.homeDir = [] { return std::optional<std::string>("/home/x"); };
        s.fileExists = [this](const std::string& p) { return files.count(p) > 0; };
        s.startProcess = [this](const std::string& program, const std::vector<std::string>& args) {
            Call call{program};
            call.insert(call.end(), args.begin(), args.end());
            started.push_back(call);
            return failing.count(program) == 0;
        };
        return s;
    }
};

class LauncherTest : public ::testing::Test {
protected:
    bool launch(Variant::Kind kind) { return launchBrowser(kind, dir_.path(), machine_.system()); }
    FakeMachine machine_;
    testing::TempDir dir_;
};

TEST_F(LauncherTest, DesktopStartsEdgeInAppModeWithItsOwnProfile) {
    machine_.env = {{"PROGRAMFILES(X86)", "C:\\Program Files (x86)"}};
    machine_.files = {kEdge32};
    EXPECT_TRUE(launch(Variant::Kind::Desktop));
    const std::string profile = dir_.file("EdgeProfile");
    EXPECT_EQ(machine_.started, (std::vector<Call>{{kEdge32, "--user-data-dir=" + profile, "--app=" + kUrl,
                                                    "--start-maximized", "--no-first-run"}}));
    EXPECT_TRUE(std::filesystem::is_directory(profile));
}

TEST_F(LauncherTest, DesktopFindsEdgeAtTheFixed64BitPathLast) {
    machine_.files = {kEdge64};
    EXPECT_TRUE(launch(Variant::Kind::Desktop));
    ASSERT_EQ(machine_.started.size(), 1u);
    EXPECT_EQ(machine_.started[0][0], kEdge64);
}

TEST_F(LauncherTest, DesktopTriesEveryCandidateThenTheFallbacks) {
    machine_.env = {{"PROGRAMFILES(X86)", "D:\\PF86\\"}, {"PROGRAMFILES", "D:\\PF"}};
    machine_.files = {"D:\\PF86\\Microsoft\\Edge\\Application\\msedge.exe",
                      "D:\\PF\\Microsoft\\Edge\\Application\\msedge.exe", kEdge64};
    machine_.failing = {"D:\\PF86\\Microsoft\\Edge\\Application\\msedge.exe",
                        "D:\\PF\\Microsoft\\Edge\\Application\\msedge.exe", kEdge64, "cmd"};
    EXPECT_TRUE(launch(Variant::Kind::Desktop));
    std::vector<std::string> programs;
    for (const auto& call : machine_.started) programs.push_back(call[0]);
    EXPECT_EQ(programs, (std::vector<std::string>{"D:\\PF86\\Microsoft\\Edge\\Application\\msedge.exe",
                                                  "D:\\PF\\Microsoft\\Edge\\Application\\msedge.exe",
                                                  kEdge64, "cmd", "rundll32"}));
    EXPECT_EQ(machine_.started.back(), (Call{"rundll32", "url.dll,FileProtocolHandler", kUrl}));
}

TEST_F(LauncherTest, WithoutEdgeTheDefaultBrowserIsStartedThroughCmd) {
    EXPECT_TRUE(launch(Variant::Kind::Desktop));
    EXPECT_EQ(machine_.started, (std::vector<Call>{{"cmd", "/c", "start", "", kUrl}}));
}

TEST_F(LauncherTest, ConsoleOpensTheDefaultBrowserAndNeverEdge) {
    machine_.files = {kEdge64, kEdge32};
    EXPECT_TRUE(launch(Variant::Kind::Console));
    EXPECT_EQ(machine_.started, (std::vector<Call>{{"cmd", "/c", "start", "", kUrl}}));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("EdgeProfile")));
}

TEST_F(LauncherTest, ConsoleTurnsToEdgeOnlyWhenCmdFailsAndStopsThere) {
    machine_.env = {{"PROGRAMFILES", "D:\\PF"}};  // not consulted by the console variant
    machine_.files = {kEdge64, "D:\\PF\\Microsoft\\Edge\\Application\\msedge.exe"};
    machine_.failing = {"cmd", kEdge64};
    EXPECT_FALSE(launch(Variant::Kind::Console));
    EXPECT_EQ(machine_.started, (std::vector<Call>{{"cmd", "/c", "start", "", kUrl},
                                                   {kEdge64, "--app=" + kUrl, "--start-maximized"}}));
}

TEST_F(LauncherTest, ConsoleWithoutEdgeFallsBackToRundll32) {
    machine_.failing = {"cmd"};
    EXPECT_TRUE(launch(Variant::Kind::Console));
    EXPECT_EQ(machine_.started.back(), (Call{"rundll32", "url.dll,FileProtocolHandler", kUrl}));
}

}  // namespace
}  // namespace mervana::agent
