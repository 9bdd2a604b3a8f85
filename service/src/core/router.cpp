#include "service/src/core/router.hpp"

#include "service/src/auth/sessions.hpp"
#include "service/src/core/config.hpp"
#include "service/src/core/request_guard.hpp"
#include "service/src/db/database.hpp"
#include "common/json_writer.hpp"

#include <algorithm>
#include <iostream>

namespace mervana::service {
namespace {

std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t start = 1;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        segments.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return segments;
}

bool matches(const std::vector<std::string>& pattern, const std::vector<std::string>& path,
             std::map<std::string, std::string>& params) {
    if (pattern.size() != path.size()) return false;
    std::map<std::string, std::string> captured;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto& p = pattern[i];
        if (p.size() > 2 && p.front() == '{' && p.back() == '}') {
            if (path[i].empty()) return false;
            captured[p.substr(1, p.size() - 2)] = path[i];
        } else if (p != path[i]) {
            return false;
        }
    }
    params = std::move(captured);
    return true;
}

http::Response jsonAnswer(int status, std::string body) {
    http::Response res;
    res.status = status;
    res.headers.emplace_back("Content-Type", "application/json");
    res.body = std::move(body);
    return res;
}

}  // namespace

void Router::add(std::string method, const std::string& pattern, Access access, RouteHandler handler) {
    routes_.push_back(Route{std::move(method), splitPath(pattern), std::move(access), std::move(handler)});
}

http::Response Router::dispatch(const http::Request& request, Database& database,
                                 const ServiceConfig& config) const {
    if (auto refusal = refuseForeignRequest(request, config.allowedHosts)) return std::move(*refusal);
    const auto [rawPath, query] = http::splitTarget(request.target);
    const auto path = http::percentDecode(rawPath);
    if (!path || !path->starts_with('/')) return http::jsonDetail(400, "Endereço inválido.");
    if (webClient_) {
        if (*path == "/" || *path == "/app") {
            http::Response res;
            res.status = *path == "/" ? 302 : 301;
            res.headers.emplace_back("Location", query.empty() || *path == "/" ? std::string("/app/")
                                                                                : "/app/?" + std::string(query));
            return res;
        }
        if (path->starts_with("/app/")) return serveEmbedded(*webClient_, *path);
    }
    const auto segments = splitPath(*path);

    const Route* found = nullptr;
    bool pathKnown = false;
    std::map<std::string, std::string> params;
    for (const auto& route : routes_) {
        std::map<std::string, std::string> captured;
        if (!matches(route.segments, segments, captured)) continue;
        pathKnown = true;
        if (route.method == request.method) {
            found = &route;
            params = std::move(captured);
            break;
        }
    }
    if (!found) {
        return pathKnown ? http::jsonDetail(405, "Método não permitido para este endereço.")
                         : http::jsonDetail(404, "Recurso não encontrado.");
    }

    try {
        auto connection = database.connect();
        RequestContext ctx(request, database, *connection, config);
        ctx.params = std::move(params);
        if (found->access.session) {
            ctx.user = authenticate(*connection, http::firstValue(request.headers, "Authorization").value_or(""));
            if (!ctx.user) return http::jsonDetail(401, "Sessão expirada ou inválida. Entre novamente.");
            if (!ctx.user->ativo) return http::jsonDetail(403, "Usuário inativo. Procure o administrador.");
            const auto& keys = found->access.anyOf;
            if (!keys.empty() && std::none_of(keys.begin(), keys.end(),
                                              [&](const std::string& key) { return ctx.user->may(key); }))
                return http::jsonDetail(403, "Você não tem permissão para esta ação.");
        }
        const nlohmann::json body = found->handler(ctx);
        // A handler may have written its answer's JSON itself (large lists).
        return jsonAnswer(ctx.status, ctx.rawJson ? std::move(*ctx.rawJson) : json::dump(body));
    } catch (const ApiError& e) {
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
