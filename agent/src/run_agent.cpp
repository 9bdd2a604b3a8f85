#include "agent/src/run_agent.hpp"

#include "agent/platform/system.hpp"
#include "agent/src/launcher.hpp"
#include "agent/src/routes.hpp"
#include "agent/src/startup_log.hpp"
#include "agent/src/synchroniser.hpp"
#include "common/http_server.hpp"

#include <thread>

#ifndef MERVANA_DEFAULT_UPSTREAM_URL
#define MERVANA_DEFAULT_UPSTREAM_URL "http://127.0.0.1:48766"
#endif

namespace mervana::agent {
namespace {

constexpr auto kLaunchDelay = std::chrono::milliseconds(500);
constexpr auto kReadHeaderTimeout = std::chrono::seconds(5);

std::string configuredUpstream(const platform::System& system) {
    if (auto value = system.getEnv("MERVANA_UPSTREAM_URL"); value && !value->empty()) return *value;
    return MERVANA_DEFAULT_UPSTREAM_URL;
}

}  // namespace

int runAgent(const Variant& variant) {
    const platform::System& system = platform::realSystem();
    platform::ignoreBrokenPipes();
    http::raiseOpenFileLimit();

    // The store, the client and the agent live as long as the process:
    // background tasks may still use them while it ends, so they are never
    // destroyed (static references keep them reachable for leak checkers).
    std::vector<std::string> notes;
    static Store& store = *loadStore(system, &notes).release();
    // Asked to end, the agent first writes what cache.json is behind on;
    // queue.json never is.
    platform::onEndRequested([] { store.flushCache(); });
    log::open(platform::joinPath(store.dir, "startup.log"));
    log::line("INICIO versao desktop em " + log::rfc3339(std::time(nullptr)));
    // A damaged sale queue must be noticed: its file was kept aside.
    for (const auto& note : notes) log::line(note);

    std::string error;
    const auto baseUrl = checkUpstreamUrl(configuredUpstream(system), error);
    if (!baseUrl) {
        log::line(error);
        log::close();
        return 1;
    }

    auto listener = http::Listener::bind(kListenHost, kListenPort, error);
    if (!listener) {
        // Another copy serves already: open a window on it and leave.
        log::line("porta ocupada ou indisponivel: " + error);
        launchBrowser(variant.kind, store.dir, system);
        log::close();
        return 0;
    }

    static auto& client = *platform::makeHttpClient(variant.upstreamTimeout, kBodyLimit).release();
    static auto& agent = *new Agent{store, Upstream{*baseUrl, client}, variant};

    std::thread([&variant, &system] {
        std::this_thread::sleep_for(kLaunchDelay);
        launchBrowser(variant.kind, store.dir, system);
    }).detach();

    std::thread([] { runSynchroniser(agent.store, agent.upstream, kSyncInterval); }).detach();

    log::line(std::string("Mervana Desktop iniciado em http://") + kListenAddress + "/app/");

    http::ServerOptions options;
    options.readHeaderTimeout = kReadHeaderTimeout;
    options.bodyLimit = kBodyLimit;
    options.bodyTooLarge = [] {
        return http::jsonDetail(413, "A requisição excedeu o limite de 16 MiB e não foi enviada.");
    };
    error = listener->serve(
        [](const http::Request& req, http::Response& res) { handleRequest(agent, req, res); },
        options);
    if (!error.empty()) log::line("erro fatal do servidor local: " + error);
    listener->close();
    log::close();
    return 0;
}

}  // namespace mervana::agent
