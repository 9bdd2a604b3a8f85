#pragma once
// Path patterns such as /vendas/{id} mapped to handlers. Each route declares
// whether it needs a session and which permission key; both are checked
// here, in one place, before the handler runs. A route is checked when it is
// added, so a mistake in one stops the service at start instead of
// surfacing as a 403 or a 404 in front of a user.

#include "common/embedded_files.hpp"
#include "service/src/core/request_context.hpp"
#include "service/src/core/route_pattern.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mervana::service {

class Database;

// A handler answers JSON by returning it, or a file through
// RequestContext::answerFile (what it returns is then ignored).
using RouteHandler = std::function<nlohmann::json(RequestContext&)>;

struct Access {
    bool session = true;
    std::vector<std::string> anyOf;  // empty: any signed-in user
    bool adminOnly = false;

    static Access open() { return {false, {}}; }
    static Access signedIn() { return {true, {}}; }
    // One of the keys is enough: screens that sell also read what they sell.
    static Access needs(std::initializer_list<std::string> keys) { return {true, keys}; }
    // Work no permission key grants (the company's fiscal identity): the
    // administrator profile only.
    static Access administrator() { return {true, {}, true}; }
};

// A route that takes files: its body is a multipart/form-data form of at
// most maxBytes in all (parts and their framing), read with
// RequestContext::form(). Only signed-in routes take uploads.
struct Upload {
    std::size_t maxBytes = 0;
};

// A route that cannot be served as declared: an unknown permission key, a
// malformed pattern, the same method and path twice. The message names the
// route.
class RouteError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class Router {
public:
    // Throws RouteError when the route is not sound.
    void add(std::string method, const std::string& pattern, Access access, RouteHandler handler,
             std::optional<Upload> upload = std::nullopt);
    // Serves the web client under /app/ (with / and /app sent there), so a
    // plain browser can use the service without the desktop agent.
    void serveWebClient(const EmbeddedFiles& files) { webClient_ = &files; }
    http::Response dispatch(const http::Request& request, Database& database, const ServiceConfig& config) const;

private:
    struct Route {
        std::string method;
        RoutePattern pattern;
        Access access;
        RouteHandler handler;
        std::optional<Upload> upload;
    };
    struct Choice {
        const Route* route = nullptr;  // the route for the path and method
        std::string allowed;           // otherwise, the methods of the path ("" when none: 404)
    };
    Choice choose(const std::string& method, const std::vector<std::string>& path) const;

    std::vector<Route> routes_;
    const EmbeddedFiles* webClient_ = nullptr;
};

}  // namespace mervana::service
