/*
 * Splits the path at its slashes, keeps the real segments on a stack that ".." pops, and joins
 * what is left: "/a/./b/..//c/" becomes "/a/c/".
 */
#include "agent/src/path_clean.hpp"

#include <vector>

namespace mervana::agent {

std::string cleanPath(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const auto segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();  // ".." above the root stays at the root
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto segment : segments) {
        out += '/';
        out += segment;
    }
    // With no segments left, as for "" or "/a/..", the result would otherwise be an empty string.
    if (out.empty()) return "/";
    if (path.ends_with('/')) out += '/';
    return out;
}

}  // namespace mervana::agent
