// mervana-service --listen 127.0.0.1:48766 --data DIR [--demo] [--allow-host NAME]...
#include "common/http_server.hpp"
#include "service/src/app.hpp"
#include "service/src/auth/secrets.hpp"
#include "service/src/catalogue/image_files.hpp"
#include "service/src/core/config.hpp"
#include "service/src/core/request_guard.hpp"
#include "service/src/db/database.hpp"
#include "service/src/seed/bootstrap.hpp"

#include <CLI/CLI.hpp>
#include <curl/curl.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

using namespace mervana;

const EmbeddedFiles& mervanaFrontend_desktop();

// Goes from settings to start-up to serving, with an exit code for each kind of end: 2 for a
// refused address or URL, 1 when start-up fails or serving stops. A command line that CLI11 cannot
// accept, or a call for help, ends at CLI11_PARSE with the library's own code.
int main(int argc, char** argv) {
    CLI::App cli{"Mervana: serviço de gestão local"};
    std::string listen = "127.0.0.1:48766";
    std::string dataDir;
    bool demo = false;
    cli.add_option("--listen", listen, "endereço:porta em que o serviço atende")->capture_default_str();
    cli.add_option("--data", dataDir, "pasta dos dados (banco, caixa de saída de e-mails)")->required();
    cli.add_flag("--demo", demo, "num banco vazio, cria uma empresa de demonstração");
    std::vector<std::string> allowHosts;
    cli.add_option("--allow-host", allowHosts,
                   "outro nome pelo qual o serviço atende, além de 127.0.0.1, localhost e [::1] (repetível)")
        ->check([](const std::string& name) {
            return service::allowedHostName(name) ? std::string() : "nome inválido: " + name;
        });
    CLI11_PARSE(cli, argc, argv);

    const auto colon = listen.rfind(':');
    // The last colon parts host from port, so [::1]:8080 gives [::1] and 8080. With no colon the
    // port becomes -1, and text that is not a number gives 0 from atoi; both fail the range check.
    int port = colon == std::string::npos ? -1 : std::atoi(listen.c_str() + colon + 1);
    if (port <= 0 || port > 65535) {
        std::cerr << "endereço inválido em --listen: " << listen << "\n";
        return 2;
    }
    // Writing to a connection the client has closed would otherwise end the whole process; with
    // the signal ignored, the write just fails.
    std::signal(SIGPIPE, SIG_IGN);
    http::raiseOpenFileLimit();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    service::secrets::init();

    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    // Replaces the folder's mode, so on POSIX systems group and others lose access even when the
    // folder existed before.
    std::filesystem::permissions(dataDir, std::filesystem::perms::owner_all, ec);

    service::ServiceConfig config;
    config.dataDir = dataDir;
    // The option's check has already refused each name for which allowedHostName gives nothing, so
    // the dereference has a value. What is kept is that function's result, not the typed text.
    for (const auto& name : allowHosts) config.allowedHosts.push_back(*service::allowedHostName(name));
    // A variable that is set but empty counts as unset and leaves the configured default.
    if (const char* smtp = std::getenv("MERVANA_SMTP_URL"); smtp && *smtp) config.smtpUrl = smtp;
    if (const char* from = std::getenv("MERVANA_SMTP_FROM"); from && *from) config.smtpFrom = from;
    if (const char* url = std::getenv("MERVANA_NFE_AUTORIZADOR_URL"); url && *url) {
        // The certificate is only ever shown to an authoriser over TLS.
        if (std::string(url).rfind("https://", 0) != 0) {
            std::cerr << "MERVANA_NFE_AUTORIZADOR_URL deve ser um endereço https: " << url << "\n";
            return 2;
        }
        config.nfeAuthoriserUrl = url;
    }
    if (const char* ca = std::getenv("MERVANA_NFE_CA_FILE"); ca && *ca) config.nfeCaFile = ca;

    try {
        // Routes are checked as they are added (permission keys, patterns):
        // a mistake there stops the service here, before the database is
        // opened, with the route named on standard error.
        static const service::Router router = [] {
            auto r = service::buildRouter();
            r.serveWebClient(mervanaFrontend_desktop());
            return r;
        }();
        static service::Database database(dataDir + "/mervana.db");
        // This step and the image clean-up come before the port is bound, so no request meets a
        // database still being prepared.
        service::bootstrap(database, {dataDir, demo});
        service::removeUnfinishedImages(config);
        static const service::ServiceConfig settings = config;

        std::string error;
        auto listener = http::Listener::bind(listen.substr(0, colon), static_cast<std::uint16_t>(port), error);
        if (!listener) {
            std::cerr << "não foi possível atender em " << listen << ": " << error << "\n";
            return 1;
        }
        std::cout << "Mervana serviço atendendo em http://" << listen << " (dados em " << dataDir << ")" << std::endl;
        http::ServerOptions options;
        options.bodyTooLarge = [] { return http::jsonDetail(413, "A requisição excedeu o limite de 16 MiB."); };
        // The handler captures nothing: router, database and settings are static, so it can name
        // them directly. When serve returns, for whatever reason, the process ends with 1.
        error = listener->serve(
            [](const http::Request& req, http::Response& res) { res = router.dispatch(req, database, settings); },
            options);
        std::cerr << "o serviço parou: " << error << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "erro ao iniciar o serviço: " << e.what() << "\n";
        return 1;
    }
}
