/*
 * Turns path patterns into lists of literal and parameter segments and compares them with request
 * paths split the same way. The constructor validates a pattern and throws on the first problem,
 * so the other methods rely on well-formed segments. A caller splits the path with splitPath,
 * tests it with matches and then reads the values with capture. sameShape and moreLiteralThan
 * compare two patterns, to detect equivalent ones and to rank those that match the same path.
 */
#include "service/src/core/route_pattern.hpp"

#include <algorithm>
#include <stdexcept>

namespace mervana::service {
namespace {

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> segments;
    // Skips the first character without looking at it, so the caller must ensure it is "/". An
    // empty path gives no segments, and "/a/" gives {"a", ""}, because start may equal the size.
    std::size_t start = 1;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        segments.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return segments;
}

RoutePattern::RoutePattern(std::string_view pattern) : text_(pattern) {
    if (!pattern.starts_with('/')) throw std::invalid_argument("o padrão deve começar com /");
    for (auto& piece : splitPath(pattern)) {
        // Must come before front() and back(), which need a non-empty string. It also refuses "/"
        // itself and a trailing slash.
        if (piece.empty()) throw std::invalid_argument("o padrão tem um segmento vazio");
        const bool opens = piece.front() == '{';
        const bool closes = piece.back() == '}';
        // "{}" is too short to hold a name and falls to the brace error below. "{a}{b}" enters
        // here but fails the name check on its inner braces.
        if (opens && closes && piece.size() > 2) {
            auto name = piece.substr(1, piece.size() - 2);
            if (!std::all_of(name.begin(), name.end(), isNameChar))
                throw std::invalid_argument("o parâmetro {" + name + "} deve ter só letras, dígitos e _");
            // Only parameters are compared, so "/id/{id}" is accepted.
            const bool repeated = std::any_of(segments_.begin(), segments_.end(), [&](const Segment& s) {
                return s.parameter && s.text == name;
            });
            if (repeated) throw std::invalid_argument("o parâmetro {" + name + "} aparece duas vezes");
            segments_.push_back({std::move(name), true});
        } else if (piece.find_first_of("{}") != std::string::npos) {
            throw std::invalid_argument("o segmento \"" + piece + "\" não é um literal nem um {parâmetro}");
        } else {
            segments_.push_back({std::move(piece), false});
        }
    }
}

bool RoutePattern::matches(const std::vector<std::string>& path) const {
    // Segment counts must agree, so "/a/" does not match the pattern "/a".
    if (path.size() != segments_.size()) return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto& s = segments_[i];
        if (s.parameter ? path[i].empty() : s.text != path[i]) return false;
    }
    return true;
}

std::map<std::string, std::string> RoutePattern::capture(const std::vector<std::string>& path) const {
    std::map<std::string, std::string> params;
    // Bounded by both lengths, so a path that does not match is never read past its end.
    for (std::size_t i = 0; i < segments_.size() && i < path.size(); ++i)
        if (segments_[i].parameter) params[segments_[i].text] = path[i];
    return params;
}

bool RoutePattern::sameShape(const RoutePattern& other) const {
    // The four-iterator form of std::equal also returns false when the lengths differ.
    return std::equal(segments_.begin(), segments_.end(), other.segments_.begin(), other.segments_.end(),
                      [](const Segment& a, const Segment& b) {
                          return a.parameter == b.parameter && (a.parameter || a.text == b.text);
                      });
}

bool RoutePattern::moreLiteralThan(const RoutePattern& other) const {
    // "/a/novo" beats "/a/{id}" at the second segment, and "/a/{y}" beats "/{x}/b" at the first.
    // If no position differs in kind, the answer is false both ways.
    const auto n = std::min(segments_.size(), other.segments_.size());
    for (std::size_t i = 0; i < n; ++i)
        if (segments_[i].parameter != other.segments_[i].parameter) return !segments_[i].parameter;
    return false;
}

}  // namespace mervana::service
