/*
 * Gives a route handler checked access to one request: path and query parameters, a JSON or form
 * body, and the signed-in user. The constructor decodes the query string straight away, while the
 * JSON document and the form are parsed on first use and kept in the context for later calls.
 * Input that fails a check is thrown as an ApiError with the HTTP status to answer, so the
 * returned values need no second check. Unit checks go through signedIn(), so user has to be
 * filled in before they run.
 */
#include "service/src/core/request_context.hpp"

#include "common/json_reader.hpp"
#include "service/src/core/media_type.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace mervana::service {
namespace {

// The whole text must be one number: from_chars stops at the first foreign character, so for "12x"
// the end pointer falls short and nothing is returned. Leading blanks, a leading "+" and values
// beyond 64 bits are refused too.
std::optional<std::int64_t> parseInt(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::map<std::string, std::string> parseQuery(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        std::string key(pair.substr(0, eq));
        std::string value(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        // Plus signs become spaces before percent-decoding, so an encoded plus survives: "a+b%2Bc"
        // turns into "a b+c". The reverse order would lose that plus.
        for (auto* s : {&key, &value}) std::replace(s->begin(), s->end(), '+', ' ');
        const auto k = http::percentDecode(key);
        const auto v = http::percentDecode(value);
        // A pair whose name or value does not decode is dropped without failing the request.
        // "a=1&a=2" keeps "1", since emplace leaves an existing key alone.
        if (k && v && !k->empty()) out.emplace(*k, *v);  // the first value of a name wins
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

// "5 MiB", "64 KiB" or "1000 bytes": the limit as a person would say it.
std::string sizeText(std::size_t bytes) {
    // A unit is used only when it divides the size exactly, so nothing is rounded: 5242880 gives
    // "5 MiB", 1572864 gives "1536 KiB" and 1536 stays "1536 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

RequestContext::RequestContext(const http::Request& req, Database& owner, SQLite::Database& connection,
                               const ServiceConfig& cfg)
    : request(req), database(owner), db(connection), config(cfg) {
    query = parseQuery(http::splitTarget(req.target).second);
}

const nlohmann::json& RequestContext::body() { return parsedBody(false); }

const nlohmann::json& RequestContext::arrayBody() { return parsedBody(true); }

const nlohmann::json& RequestContext::parsedBody(bool array) {
    // The guard checks that bodies are declared JSON on every route but those
    // that take files; there it falls to this check.
    if (uploadLimit) {
        const auto types = http::allValues(request.headers, "Content-Type");
        if (types.size() != 1 || !hasMediaType(types.front(), "application/json"))
            throw ApiError(415, "O corpo da requisição deve ser JSON, enviado com Content-Type: application/json.");
    }
    // body() and arrayBody() share this cached document. The shape checks stay outside the block,
    // so they run on every call, even when the other method did the parsing.
    if (!body_) {
        json::ReadError error = json::ReadError::None;
        auto doc = json::read(request.body, &error);
        // Tested before the general failure so that excessive nesting gets its own message.
        if (error == json::ReadError::TooDeep)
            throw ApiError(400, "O corpo da requisição tem listas ou objetos aninhados demais (o máximo são " +
                                    std::to_string(json::kMaxDepth) + " níveis).");
        if (!doc) throw ApiError(400, "O corpo da requisição não é um JSON válido.");
        body_ = std::move(*doc);
    }
    if (array && !body_->is_array()) throw ApiError(400, "O corpo da requisição deve ser uma lista JSON.");
    if (!array && !body_->is_object()) throw ApiError(400, "O corpo da requisição deve ser um objeto JSON.");
    return *body_;
}

const MultipartForm& RequestContext::form() {
    // A logic_error and not an ApiError: reaching this means the route was declared wrongly,
    // whatever the client sent.
    if (!uploadLimit) throw std::logic_error("formulário lido numa rota que não declara Upload");
    if (!form_) {
        // The size is checked before any parsing. A body of exactly the limit is accepted.
        if (request.body.size() > *uploadLimit)
            throw ApiError(413, "O arquivo enviado excede o limite de " + sizeText(*uploadLimit) + ".");
        const auto types = http::allValues(request.headers, "Content-Type");
        // With no Content-Type, or several, an empty value is passed on instead of picking one.
        // The parts' bytes are views into request.body, so the request must outlive the form.
        auto parsed = parseMultipart(types.size() == 1 ? types.front() : std::string(), request.body);
        if (!parsed.form) throw ApiError(400, parsed.error);
        form_ = std::move(*parsed.form);
    }
    return *form_;
}

// Only the first part of that name is considered, and having a file name is what makes it a file.
// The reference points into the cached form and lives as long as this context.
const FormPart& RequestContext::uploadedFile(const std::string& name) {
    const auto* part = form().find(name);
    if (!part || !part->fileName) throw ApiError(400, "Envie o arquivo no campo \"" + name + "\" do formulário.");
    return *part;
}

std::int64_t RequestContext::idParam(const std::string& name) const {
    const auto it = params.find(name);
    const auto value = it == params.end() ? std::nullopt : parseInt(it->second);
    // A missing, non-numeric, overflowing, zero or negative id all end in the same 404.
    if (!value || *value <= 0) throw ApiError(404, "Registro não encontrado.");
    return *value;
}

std::optional<std::int64_t> RequestContext::queryInt(const std::string& name) const {
    const auto it = query.find(name);
    // The value is not trimmed here, unlike in queryText: "limite=+5" arrives as " 5" and gets the
    // 400 below.
    if (it == query.end() || it->second.empty()) return std::nullopt;
    const auto value = parseInt(it->second);
    if (!value) throw ApiError(400, "O parâmetro " + name + " deve ser um número inteiro.");
    return value;
}

std::int64_t RequestContext::limitFromQuery(std::int64_t max) const {
    // With max 500, "limite=0" gives 1 and "limite=9000" gives 500. max must be at least 1, as
    // std::clamp needs ordered bounds.
    return std::clamp<std::int64_t>(queryInt("limite").value_or(100), 1, max);
}

std::int64_t RequestContext::unitFromQuery() {
    const auto unit = queryInt("unidade_id");
    if (!unit) throw ApiError(400, "Informe a unidade (unidade_id).");
    requireUnit(*unit);
    return *unit;
}

void RequestContext::requireUnit(std::int64_t unitId) const {
    // signedIn() throws 401 first, so 403 is only for a known user without access to the unit.
    if (!signedIn().reaches(unitId)) throw ApiError(403, "Sem acesso aos dados desta unidade.");
}

const User& RequestContext::signedIn() const {
    if (!user) throw ApiError(401, "Sessão expirada ou inválida. Entre novamente.");
    return *user;
}

bool RequestContext::queryFlag(const std::string& name, bool absent) const {
    // Goes through queryText, so a value of blanks alone counts as absent. The comparison is
    // case-sensitive: "True" is a 400.
    const std::string value = queryText(name);
    if (value.empty()) return absent;
    if (value == "true") return true;
    if (value == "false") return false;
    throw ApiError(400, "O parâmetro " + name + " deve ser true ou false.");
}

std::string RequestContext::queryText(const std::string& name) const {
    const auto it = query.find(name);
    if (it == query.end()) return {};
    const auto& text = it->second;
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    // Some non-blank character exists by now, so the last search cannot fail. For "  ab " first is
    // 2 and last is 3, a length of 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

}  // namespace mervana::service
