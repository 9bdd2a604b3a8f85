/*
 * Keeps a table of routes and answers each HTTP request from it, checking the access a route
 * declares before its handler runs. Routes are vetted as they are added, so dispatching can rely
 * on patterns that parse, permission keys that exist and handlers that are set. A request's path
 * is decoded and matched first, then the host and origin guard runs, then the embedded web client
 * gets its turn, and only then the route's session, permissions and handler. Matching hands out
 * pointers into the route table, so routes must be added before requests are served.
 */
#include "service/src/core/router.hpp"

#include "common/http_server.hpp"
#include "common/json_writer.hpp"
#include "service/src/auth/permissions.hpp"
#include "service/src/auth/sessions.hpp"
#include "service/src/core/config.hpp"
#include "service/src/core/file_answer.hpp"
#include "service/src/core/request_guard.hpp"
#include "service/src/db/database.hpp"

#include <algorithm>
#include <iostream>
#include <set>

namespace mervana::service {
namespace {

http::Response jsonAnswer(int status, std::string body) {
    http::Response res;
    res.status = status;
    res.headers.emplace_back("Content-Type", "application/json");
    res.body = std::move(body);
    return res;
}

// The emptiness test is needed because all_of holds for an empty string. Lower case fails too:
// "get" is refused.
bool isMethodName(const std::string& method) {
    return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

void Router::add(std::string method, const std::string& pattern, Access access, RouteHandler handler,
                 std::optional<Upload> upload) {
    const std::string route = "a rota " + method + " " + pattern;
    if (!isMethodName(method)) throw RouteError(route + " tem um método inválido");
    std::optional<RoutePattern> parsed;
    try {
        parsed.emplace(pattern);
    } catch (const std::invalid_argument& e) {
        throw RouteError(route + " tem um endereço inválido: " + e.what());
    }
    for (const auto& key : access.anyOf)
        if (!isPermissionKey(key))
            throw RouteError(route + " pede a permissão \"" + key + "\", que não existe no catálogo de permissões");
    if (!access.session && !access.anyOf.empty())
        throw RouteError(route + " pede permissões sem exigir uma sessão");
    if (upload) {
        // Without a session, anyone who reaches the service could send files.
        if (!access.session) throw RouteError(route + " recebe arquivos sem exigir uma sessão");
        // Zero is refused; a limit equal to the default bodyLimit still passes.
        if (upload->maxBytes == 0 || upload->maxBytes > http::ServerOptions{}.bodyLimit)
            throw RouteError(route + " recebe arquivos com um limite fora do que o servidor aceita");
    }
    // Shape is compared, not text, because choose() groups routes by shape and takes the first
    // with the method: a second one would never be reached.
    for (const auto& other : routes_)
        if (other.method == method && other.pattern.sameShape(*parsed))
            throw RouteError(route + " repete a rota " + other.method + " " + other.pattern.text());
    if (!handler) throw RouteError(route + " não tem quem a atenda");
    // Reached only when the checks above have passed, so a RouteError leaves the table as it was.
    routes_.push_back(Route{std::move(method), std::move(*parsed), std::move(access), std::move(handler), upload});
}

// The most literal pattern that matches the path wins it, whatever the
// order the routes were added in: /produtos/importar is never taken for
// /produtos/{id}. The path then belongs to that pattern's routes: a method
// they lack is 405 there, even when a less literal pattern has it.
Router::Choice Router::choose(const std::string& method, const std::vector<std::string>& path) const {
    const Route* best = nullptr;
    // Only the winner's shape matters here: its method may differ from the one asked for, and the
    // next loop looks for that among the routes of the same shape.
    for (const auto& route : routes_)
        if (route.pattern.matches(path) && (!best || route.pattern.moreLiteralThan(best->pattern))) best = &route;
    if (!best) return {};
    // The set puts the methods in order for the Allow header: with GET and POST on this shape, a
    // DELETE yields "GET, POST". It gets at least the winner's own method, so an empty list means
    // that no pattern matched.
    std::set<std::string> allowed;
    for (const auto& route : routes_) {
        if (!route.pattern.sameShape(best->pattern)) continue;
        if (route.method == method) return {&route, {}};
        allowed.insert(route.method);
    }
    std::string list;
    for (const auto& m : allowed) list += (list.empty() ? "" : ", ") + m;
    return {nullptr, list};
}

http::Response Router::dispatch(const http::Request& request, Database& database,
                                const ServiceConfig& config) const {
    // Split before decoding, so a %3F inside the path becomes a question mark there instead of
    // starting the query.
    const auto [rawPath, query] = http::splitTarget(request.target);
    const auto path = http::percentDecode(rawPath);
    const bool pathValid = path && path->starts_with('/');
    const auto segments = pathValid ? splitPath(*path) : std::vector<std::string>{};
    // Chosen ahead of the guard, which needs to know whether the route takes files; nothing is
    // answered from the choice until the guard has passed.
    const auto choice = pathValid ? choose(request.method, segments) : Choice{};
    const Route* found = choice.route;

    // A route that takes files reads a form, not JSON: the guard checks its
    // Host and Origin like any other's, and RequestContext::form() its body.
    const bool takesFiles = found && found->upload;
    if (auto refusal = refuseForeignRequest(
            takesFiles ? http::Request{request.method, request.target, request.headers, {}} : request,
            config.allowedHosts))
        return std::move(*refusal);
    if (!pathValid) return http::jsonDetail(400, "Endereço inválido.");
    if (webClient_) {
        if (*path == "/" || *path == "/app") {
            http::Response res;
            res.status = *path == "/" ? 302 : 301;
            // The query survives only from /app: /app?x=1 goes to /app/?x=1, while /?x=1 goes to
            // plain /app/.
            res.headers.emplace_back("Location", query.empty() || *path == "/" ? std::string("/app/")
                                                                                : "/app/?" + std::string(query));
            return res;
        }
        // Answered whatever the method and before the table is consulted, so with a web client set
        // a route added under /app/ is not reached.
        if (path->starts_with("/app/")) return serveEmbedded(*webClient_, *path);
    }
    if (!found) {
        if (choice.allowed.empty()) return http::jsonDetail(404, "Recurso não encontrado.");
        auto refusal = http::jsonDetail(405, "Método não permitido para este endereço.");
        refusal.headers.emplace_back("Allow", choice.allowed);
        return refusal;
    }

    try {
        // Taken inside the try, so a failure to open the database becomes a 500 answer. The
        // connection outlives ctx, which refers to it, and goes back to the pool on every way out.
        auto connection = database.connect();
        RequestContext ctx(request, database, *connection, config);
        ctx.params = found->pattern.capture(segments);
        if (found->upload) ctx.uploadLimit = found->upload->maxBytes;
        if (found->access.session) {
            // A missing header is passed on as an empty string, so it takes the same path as a bad
            // one.
            ctx.user = authenticate(*connection, http::firstValue(request.headers, "Authorization").value_or(""));
            if (!ctx.user) return http::jsonDetail(401, "Sessão expirada ou inválida. Entre novamente.");
            if (!ctx.user->ativo) return http::jsonDetail(403, "Usuário inativo. Procure o administrador.");
            const auto& keys = found->access.anyOf;
            if (!keys.empty() && std::none_of(keys.begin(), keys.end(),
                                              [&](const std::string& key) { return ctx.user->may(key); }))
                return http::jsonDetail(403, "Você não tem permissão para esta ação.");
            if (found->access.adminOnly && !ctx.user->isAdmin())
                return http::jsonDetail(403, "Somente o administrador pode realizar esta ação.");
        }
        const nlohmann::json body = found->handler(ctx);
        // A file set by the handler wins over both rawJson and the returned value.
        if (ctx.file) return fileResponse(*ctx.file, ctx.status);
        // A handler may have written its answer's JSON itself (large lists).
        return jsonAnswer(ctx.status, ctx.rawJson ? std::move(*ctx.rawJson) : json::dump(body));
    } catch (const ApiError& e) {
        // The handlers go from specific to general: nlohmann's exceptions derive from
        // std::exception, so the last catch placed first would turn a 400 into a 500.
        return http::jsonDetail(e.status(), e.what());
    } catch (const nlohmann::json::exception&) {
        return http::jsonDetail(400, "Dados inválidos: verifique os campos enviados.");
    } catch (const std::exception& e) {
        // The cause stays in the service's own log, never in the answer.
        std::cerr << "erro interno em " << request.method << " " << *path << ": " << e.what() << "\n";
        return http::jsonDetail(500, "Erro interno do servidor. Tente novamente.");
    }
}

}  // namespace mervana::service
