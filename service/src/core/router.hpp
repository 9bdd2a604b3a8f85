#pragma once
// Path patterns such as /vendas/{id} mapped to handlers. Each route declares
// whether it needs a session and which permission key; both are checked
// here, in one place, before the handler runs.

#include "common/embedded_files.hpp"
#include "service/src/core/request_context.hpp"

#include <functional>
#include <string>
#include <vector>

namespace mervana::service {

class Database;

using RouteHandler = std::function<nlohmann::json(RequestContext&)>;

struct Access {
    bool session = true;
    std::vector<std::string> anyOf;  // empty: any signed-in user

    static Access open() { return {false, {}}; }
    static Access signedIn() { return {true, {}}; }
    // One of the keys is enough: screens that sell also read what they sell.
    static Access needs(std::initializer_list<std::string> keys) { return {true, keys}; }
};

class Router {
public:
    void add(std::string method, const std::string& pattern, Access access, RouteHandler handler);
    // Serves the web client under /app/ (with / and /app sent there), so a
    // plain browser can use the service without the desktop agent.
    void serveWebClient(const EmbeddedFiles& files) { webClient_ = &files; }
    http::Response dispatch(const http::Request& request, Database& database, const ServiceConfig& config) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;  // "{name}" captures one segment
        Access access;
        RouteHandler handler;
    };
    std::vector<Route> routes_;
    const EmbeddedFiles* webClient_ = nullptr;
};

}  // namespace mervana::service
