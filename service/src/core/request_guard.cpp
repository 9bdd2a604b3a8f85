/*
 * Decides from the headers alone whether a request may go on, answering a refusal or nothing.
 * refuseForeignRequest checks Host, then Origin, then the declared type of a non-empty body, and
 * the first failure decides the status. Host values and origins are both reduced by hostOf to a
 * lower-case name without its port, then compared with the loopback names and the configured ones.
 * The port therefore has to be well-formed but plays no part in the decision.
 */
#include "service/src/core/request_guard.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace mervana::service {
namespace {

constexpr std::array<std::string_view, 3> kLoopbackNames = {"127.0.0.1", "localhost", "[::1]"};

// True for empty text, which lets hostOf accept an authority with no port.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Letters, digits, hyphens and dots: DNS names and IPv4 addresses.
bool isPlainName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.';
    });
}

// "[" hexadecimal digits, colons and dots "]".
bool isBracketedAddress(std::string_view name) {
    // Four characters is the shortest form, "[::]". Only the character set is checked, not whether
    // the address is a valid one.
    if (name.size() < 4 || name.front() != '[' || name.back() != ']') return false;
    const auto inner = name.substr(1, name.size() - 2);
    return std::all_of(inner.begin(), inner.end(),
                       [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
}

// An exact comparison, so both host and the configured names must already be in lower case.
bool isAllowed(const std::string& host, const std::vector<std::string>& allowedHosts) {
    return std::find(kLoopbackNames.begin(), kLoopbackNames.end(), host) != kLoopbackNames.end() ||
           std::find(allowedHosts.begin(), allowedHosts.end(), host) != allowedHosts.end();
}

// The host of an origin ("http://name:port"), nothing for "null" or
// anything that is not a plain http or https origin.
std::optional<std::string> originHost(std::string_view origin) {
    const auto sep = origin.find("://");
    // "null" has no "://" and stops here. An origin followed by a path fails later, in hostOf,
    // because "/" fits neither a name nor a port.
    if (sep == std::string_view::npos) return std::nullopt;
    const std::string scheme = http::asciiLower(origin.substr(0, sep));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return hostOf(origin.substr(sep + 3));
}

bool isJson(std::string_view contentType) {
    // Without a ";" find gives npos and substr keeps the whole value; "application/json;
    // charset=utf-8" is cut to its first 16 characters.
    auto media = contentType.substr(0, contentType.find(';'));
    while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
    return http::iequals(media, "application/json");
}

}  // namespace

std::optional<std::string> hostOf(std::string_view authority) {
    std::string_view name = authority;
    std::string_view port;
    // Brackets are handled first because an IPv6 address has colons of its own. "[::1]:8080" gives
    // the name "[::1]" and the port "8080"; an unbracketed "::1" is cut at its first colon,
    // leaving an empty name that is refused.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        name = authority.substr(0, close + 1);
        const auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
        if (!isBracketedAddress(name)) return std::nullopt;
    } else {
        if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
            name = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (!isPlainName(name)) return std::nullopt;
    }
    // At most five digits, with no check of the numeric range. An empty port passes, so
    // "localhost:" is read as "localhost".
    if (port.size() > 5 || !allDigits(port)) return std::nullopt;
    return http::asciiLower(name);
}

std::optional<std::string> allowedHostName(std::string_view text) {
    // Neither form admits a port: the colon in "name:80" is not a plain name character.
    if (!isPlainName(text) && !isBracketedAddress(text)) return std::nullopt;
    return http::asciiLower(text);
}

std::optional<http::Response> refuseForeignRequest(const http::Request& request,
                                                   const std::vector<std::string>& allowedHosts) {
    const auto hosts = http::allValues(request.headers, "Host");
    // A repeated Host is refused outright, since choosing one of the values would mean guessing
    // which was intended.
    const auto host = hosts.size() == 1 ? hostOf(hosts.front()) : std::nullopt;
    if (!host) return http::jsonDetail(400, "Requisição sem um endereço (Host) válido.");
    if (!isAllowed(*host, allowedHosts))
        return http::jsonDetail(421, "Este serviço não atende pelo endereço usado. Para atender por outro nome, "
                                     "inicie-o com --allow-host NOME.");
    // A request without Origin skips this loop. When there are several, every one must be allowed.
    for (const auto& origin : http::allValues(request.headers, "Origin")) {
        const auto from = originHost(origin);
        if (!from || !isAllowed(*from, allowedHosts))
            return http::jsonDetail(403, "Acesso recusado: origem não autorizada.");
    }
    // An empty body needs no Content-Type, so a plain GET passes.
    if (!request.body.empty()) {
        const auto types = http::allValues(request.headers, "Content-Type");
        if (types.size() != 1 || !isJson(types.front()))
            return http::jsonDetail(415, "O corpo da requisição deve ser JSON, enviado com "
                                         "Content-Type: application/json.");
    }
    return std::nullopt;
}

}  // namespace mervana::service
