#pragma once
// A route's path pattern such as /produtos/{id}/estoque: literal segments and
// {name} parameters that capture one non-empty segment each.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mervana::service {

// "/a/b" as {"a", "b"}; "/" as {""}. The path is already percent-decoded.
std::vector<std::string> splitPath(std::string_view path);

class RoutePattern {
public:
    // Throws std::invalid_argument, saying what is wrong, for a pattern that
    // does not begin with "/", has an empty segment, a brace outside a
    // whole "{name}", a name other than letters, digits and "_", or the same
    // name twice.
    explicit RoutePattern(std::string_view pattern);

    const std::string& text() const { return text_; }
    bool matches(const std::vector<std::string>& path) const;
    // The parameters of a path that matches.
    std::map<std::string, std::string> capture(const std::vector<std::string>& path) const;
    // Whether both match exactly the same paths: the same literals, and
    // parameters in the same places whatever their names.
    bool sameShape(const RoutePattern& other) const;
    // Of two patterns that match the same path, whether this one is the more
    // literal: at the first segment, from the left, where one has a literal
    // and the other a parameter, this one has the literal.
    bool moreLiteralThan(const RoutePattern& other) const;

private:
    struct Segment {
        std::string text;  // the literal, or the parameter's name
        bool parameter = false;
    };
    std::string text_;
    std::vector<Segment> segments_;
};

}  // namespace mervana::service
