/*
 * Both HTTP clients use these two steps in turn: parseHeaderLine cuts a line into an owned name
 * and value, then isHopByHop checks that name, in any case, to decide whether the header is
 * dropped.
 */
#include "agent/platform/answer_headers.hpp"

namespace mervana::platform {

bool isHopByHop(std::string_view name) {
    for (const char* hop : {"Connection", "Keep-Alive", "Proxy-Authenticate", "Proxy-Authorization",
                            "Proxy-Connection", "TE", "Trailer", "Transfer-Encoding", "Upgrade"})
        if (http::iequals(name, hop)) return true;
    return false;
}

std::optional<http::Header> parseHeaderLine(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return http::Header{std::string(name), std::string(value)};
}

}  // namespace mervana::platform
