/*
 * Builds candidate paths for Edge and starts a browser on kAppUrl, falling from one way to the
 * next until a process starts. The desktop variant tries each Edge path in app mode, then the
 * default browser, then the URL protocol handler. The console variant asks the default browser
 * first and looks for Edge only when that cannot be started.
 */
#include "agent/src/launcher.hpp"

#include "agent/platform/system.hpp"

#include <vector>

namespace mervana::agent {
namespace {

constexpr const char* kEdgeBelowProgramDir = "Microsoft\\Edge\\Application\\msedge.exe";
constexpr const char* kEdgeFixedPaths[] = {
    "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
    "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
};

// Edge paths are Windows paths whatever machine builds the list.
std::string windowsJoin(std::string dir, const char* rest) {
    while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    // The trailing separators are gone by now, so both "C:\Apps" and "C:\Apps\" give
    // "C:\Apps\Microsoft\..." with a single backslash.
    return dir + "\\" + rest;
}

std::vector<std::string> edgeCandidates(const platform::System& system, bool withProgramFiles) {
    std::vector<std::string> candidates;
    const auto addFrom = [&](const char* variable) {
        // An empty value counts as unset; joined, it would give a path starting at the root of the
        // current drive.
        if (const auto dir = system.getEnv(variable); dir && !dir->empty())
            candidates.push_back(windowsJoin(*dir, kEdgeBelowProgramDir));
    };
    addFrom("PROGRAMFILES(X86)");
    if (withProgramFiles) addFrom("PROGRAMFILES");
    for (const char* path : kEdgeFixedPaths) candidates.emplace_back(path);
    return candidates;
}

bool startDefaultBrowser(const platform::System& system) {
    // The empty argument is the window title that "start" expects first.
    return system.startProcess("cmd", {"/c", "start", "", kAppUrl});
}

bool startProtocolHandler(const platform::System& system) {
    return system.startProcess("rundll32", {"url.dll,FileProtocolHandler", kAppUrl});
}

bool launchDesktop(const std::string& dataDir, const platform::System& system) {
    const std::string profile = platform::joinPath(dataDir, "EdgeProfile");
    platform::makeDirs(profile, 0700);
    // With a profile directory of its own, Edge runs as a separate instance instead of handing the
    // address to one that is already open under the user's usual profile.
    const std::vector<std::string> args = {"--user-data-dir=" + profile,
                                           std::string("--app=") + kAppUrl, "--start-maximized",
                                           "--no-first-run"};
    // A path that exists but fails to start does not end the search: the next candidate is tried,
    // then the fallbacks below.
    for (const auto& edge : edgeCandidates(system, true))
        if (system.fileExists(edge) && system.startProcess(edge, args)) return true;
    if (startDefaultBrowser(system)) return true;
    return startProtocolHandler(system);
}

bool launchConsole(const platform::System& system) {
    if (startDefaultBrowser(system)) return true;
    for (const auto& edge : edgeCandidates(system, false))
        if (system.fileExists(edge))
            return system.startProcess(edge, {std::string("--app=") + kAppUrl, "--start-maximized"});
    return startProtocolHandler(system);
}

}  // namespace

bool launchBrowser(Variant::Kind kind, const std::string& dataDir, const platform::System& system) {
    return kind == Variant::Kind::Desktop ? launchDesktop(dataDir, system) : launchConsole(system);
}

}  // namespace mervana::agent
