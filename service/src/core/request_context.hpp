#pragma once
// Everything a handler needs about one request: the raw request, the path
// parameters, the decoded query, the JSON body or the uploaded form, the
// signed-in user and a database connection; and the file a handler answers.

#include "common/http_types.hpp"
#include "service/src/core/api_error.hpp"
#include "service/src/core/file_answer.hpp"
#include "service/src/core/multipart.hpp"
#include "service/src/core/user.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace mervana::service {

struct ServiceConfig;
class Database;

class RequestContext {
public:
    RequestContext(const http::Request& request, Database& database, SQLite::Database& db,
                   const ServiceConfig& config);

    const http::Request& request;
    Database& database;  // for what spans connections, such as memos
    SQLite::Database& db;
    const ServiceConfig& config;
    std::map<std::string, std::string> params;
    std::map<std::string, std::string> query;
    std::optional<User> user;
    int status = 200;  // a handler may choose 201

    // The body as a JSON object; 400 with a clear message otherwise.
    const nlohmann::json& body();
    // The body as a JSON array, for requests that send a whole list; 400
    // otherwise.
    const nlohmann::json& arrayBody();

    // A path parameter that must be a positive integer; 404 otherwise.
    std::int64_t idParam(const std::string& name) const;
    // A query parameter's text, blanks trimmed; empty when absent.
    std::string queryText(const std::string& name) const;
    // A query parameter that must be "true" or "false" when present (400
    // otherwise); `absent` when it is missing or empty.
    bool queryFlag(const std::string& name, bool absent) const;
    // A query parameter that must be an integer when present; 400 otherwise.
    std::optional<std::int64_t> queryInt(const std::string& name) const;
    // How many rows a list may answer: limite from the query, 100 when
    // absent, kept between 1 and max.
    std::int64_t limitFromQuery(std::int64_t max) const;
    // unidade_id from the query, required, and within the user's reach.
    std::int64_t unitFromQuery();
    // 403 unless the user may see this unit's data.
    void requireUnit(std::int64_t unitId) const;

    const User& signedIn() const;

    // A handler that writes its JSON answer itself (large lists) puts it here.
    std::optional<std::string> rawJson;

    // The most a form may weigh, set by the router on a route declared with
    // Upload; nothing on the others.
    std::optional<std::size_t> uploadLimit;
    // The multipart/form-data form the request carries: 413 above the
    // route's limit, 400 when it is not a well-formed form. Only on routes
    // declared with Upload.
    const MultipartForm& form();
    // The form's part `name`, which must be a file; 400 otherwise.
    const FormPart& uploadedFile(const std::string& name);

    // Answers this file instead of JSON (status still applies); what the
    // handler returns is then ignored.
    void answerFile(FileAnswer answer) { file = std::move(answer); }
    std::optional<FileAnswer> file;

private:
    const nlohmann::json& parsedBody(bool array);
    std::optional<nlohmann::json> body_;
    std::optional<MultipartForm> form_;
};

}  // namespace mervana::service
