#include "service/src/core/multipart.hpp"

#include "common/http_types.hpp"
#include "service/src/core/media_type.hpp"

#include <algorithm>
#include <cstring>
#include <map>

namespace mervana::service {
namespace {

constexpr char kWrongType[] = "O envio deve ser um formulário com arquivos (Content-Type: multipart/form-data).";
constexpr char kNoBoundary[] = "O formulário enviado não informa um separador (boundary) válido no Content-Type.";
constexpr char kNoDelimiter[] = "O corpo do formulário não contém o separador declarado no Content-Type.";
constexpr char kUnfinished[] = "O formulário enviado está incompleto: falta o separador final.";
constexpr char kBadHeaders[] = "Uma parte do formulário tem cabeçalhos inválidos.";
constexpr char kNoName[] =
    "Cada parte do formulário deve trazer Content-Disposition: form-data com um nome (name).";

// A part's header block; browsers send two or three short lines.
constexpr std::size_t kMaxPartHeaderBytes = 8u << 10;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// 1 to 70 characters of those a boundary may hold, not ending in a space.
bool validBoundary(std::string_view boundary) {
    static constexpr std::string_view kOthers = "'()+_,-./:=? ";
    if (boundary.empty() || boundary.size() > 70 || boundary.back() == ' ') return false;
    return std::all_of(boundary.begin(), boundary.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kOthers.find(c) != std::string_view::npos;
    });
}

bool isTokenChar(unsigned char c) { return c > 32 && c < 127 && !std::strchr("()<>@,;:\\\"/[]?={}", c); }

// A delimiter line: "--" boundary, then either "--" (the last one) or
// optional blanks and CR LF (a part follows).
struct Delimiter {
    enum Kind { None, Next, Last } kind = None;
    std::size_t lineStart = std::string_view::npos;  // where "--" boundary begins
    std::size_t partStart = 0;                       // after the line, for Next
};

Delimiter delimiterAt(std::string_view body, std::size_t at, std::string_view dashBoundary) {
    if (body.substr(at, dashBoundary.size()) != dashBoundary) return {};
    std::size_t p = at + dashBoundary.size();
    if (body.substr(p, 2) == "--") return {Delimiter::Last, at, 0};
    while (p < body.size() && (body[p] == ' ' || body[p] == '\t')) ++p;
    if (body.substr(p, 2) == "\r\n") return {Delimiter::Next, at, p + 2};
    // "--" boundary followed by anything else is content that merely looks
    // like a delimiter, as a binary file may hold.
    return {};
}

// The next delimiter at the start of a line at or after `from`.
Delimiter findDelimiter(std::string_view body, std::size_t from, std::string_view dashBoundary) {
    const std::string lineStart = "\r\n" + std::string(dashBoundary);
    for (auto at = body.find(lineStart, from); at != std::string_view::npos; at = body.find(lineStart, at + 1)) {
        if (const auto found = delimiterAt(body, at + 2, dashBoundary); found.kind != Delimiter::None) return found;
    }
    return {};
}

// Content-Disposition parameters, names in lower case. Quoted values are
// taken as they stand up to the next quote: browsers do not escape with
// backslashes (a Windows path keeps its own) but write a quote as %22.
std::optional<std::map<std::string, std::string>> dispositionParameters(std::string_view rest) {
    std::map<std::string, std::string> out;
    while (!rest.empty()) {
        if (rest.front() != ';') return std::nullopt;
        rest = trimmed(rest.substr(1));
        if (rest.empty()) break;
        const auto eq = rest.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const auto key = trimmed(rest.substr(0, eq));
        if (key.empty() || !std::all_of(key.begin(), key.end(), [](unsigned char c) { return isTokenChar(c); }))
            return std::nullopt;
        rest = trimmed(rest.substr(eq + 1));
        std::string value;
        if (rest.starts_with('"')) {
            const auto close = rest.find('"', 1);
            if (close == std::string_view::npos) return std::nullopt;
            value = std::string(rest.substr(1, close - 1));
            rest = trimmed(rest.substr(close + 1));
        } else {
            const auto end = std::min(rest.find(';'), rest.size());
            value = std::string(trimmed(rest.substr(0, end)));
            rest = rest.substr(end);
        }
        if (!out.emplace(http::asciiLower(key), std::move(value)).second) return std::nullopt;
    }
    return out;
}

// One part, between the CR LF that ends its delimiter line and the CR LF
// that begins the next: header lines, a blank line, the bytes.
std::optional<FormPart> readPart(std::string_view part, std::string& error) {
    std::string_view headers;
    std::string_view bytes;
    if (part.starts_with("\r\n")) {
        bytes = part.substr(2);  // no headers at all
    } else if (const auto blank = part.find("\r\n\r\n"); blank != std::string_view::npos) {
        headers = part.substr(0, blank);
        bytes = part.substr(blank + 4);
    } else if (part.ends_with("\r\n")) {
        headers = part.substr(0, part.size() - 2);  // headers and no bytes
    } else if (!part.empty()) {
        error = kBadHeaders;
        return std::nullopt;
    }
    if (headers.size() > kMaxPartHeaderBytes) {
        error = kBadHeaders;
        return std::nullopt;
    }

    std::optional<std::string_view> disposition;
    std::optional<std::string_view> contentType;
    while (!headers.empty()) {
        const auto eol = std::min(headers.find("\r\n"), headers.size());
        const auto line = headers.substr(0, eol);
        headers.remove_prefix(std::min(eol + 2, headers.size()));
        const auto colon = line.find(':');
        const auto name = line.substr(0, colon);
        // A line without a name (a folded one included) or with control
        // characters (a bare CR or LF) is not a header this parser trusts.
        const bool badName = colon == std::string_view::npos || name.empty() ||
                             !std::all_of(name.begin(), name.end(), [](unsigned char c) { return isTokenChar(c); });
        const auto value = badName ? std::string_view{} : trimmed(line.substr(colon + 1));
        const bool badValue = std::any_of(value.begin(), value.end(), [](unsigned char c) {
            return (c < 32 && c != '\t') || c == 127;
        });
        if (badName || badValue) {
            error = kBadHeaders;
            return std::nullopt;
        }
        auto* slot = http::iequals(name, "Content-Disposition") ? &disposition
                     : http::iequals(name, "Content-Type")      ? &contentType
                                                                : nullptr;
        if (!slot) continue;  // other headers (Content-Transfer-Encoding) carry nothing for a form
        if (*slot) {
            error = kBadHeaders;
            return std::nullopt;
        }
        *slot = value;
    }

    if (!disposition) {
        error = kNoName;
        return std::nullopt;
    }
    const auto semicolon = std::min(disposition->find(';'), disposition->size());
    if (!http::iequals(trimmed(disposition->substr(0, semicolon)), "form-data")) {
        error = kNoName;
        return std::nullopt;
    }
    const auto params = dispositionParameters(disposition->substr(semicolon));
    if (!params) {
        error = kBadHeaders;
        return std::nullopt;
    }
    const auto name = params->find("name");
    if (name == params->end() || name->second.empty()) {
        error = kNoName;
        return std::nullopt;
    }
    FormPart out{name->second, std::nullopt, contentType ? std::string(*contentType) : "text/plain", bytes};
    if (const auto file = params->find("filename"); file != params->end()) out.fileName = file->second;
    return out;
}

}  // namespace

const FormPart* MultipartForm::find(std::string_view name) const {
    const auto it = std::find_if(parts.begin(), parts.end(), [&](const FormPart& p) { return p.name == name; });
    return it == parts.end() ? nullptr : &*it;
}

MultipartResult parseMultipart(std::string_view contentType, std::string_view body) {
    if (!hasMediaType(contentType, "multipart/form-data")) return {std::nullopt, kWrongType};
    const auto boundary = mediaTypeParameter(contentType, "boundary");
    if (!boundary || !validBoundary(*boundary)) return {std::nullopt, kNoBoundary};
    const std::string dashBoundary = "--" + *boundary;

    // The first delimiter opens the body or follows a preamble.
    auto delimiter = delimiterAt(body, 0, dashBoundary);
    if (delimiter.kind == Delimiter::None) delimiter = findDelimiter(body, 0, dashBoundary);
    if (delimiter.kind == Delimiter::None) return {std::nullopt, kNoDelimiter};

    MultipartForm form;
    while (delimiter.kind == Delimiter::Next) {
        const auto start = delimiter.partStart;
        delimiter = findDelimiter(body, start, dashBoundary);
        if (delimiter.kind == Delimiter::None) return {std::nullopt, kUnfinished};
        // The CR LF before the delimiter belongs to the delimiter.
        std::string error;
        auto part = readPart(body.substr(start, delimiter.lineStart - 2 - start), error);
        if (!part) return {std::nullopt, std::move(error)};
        form.parts.push_back(std::move(*part));
    }
    return {std::move(form), {}};
}

}  // namespace mervana::service
