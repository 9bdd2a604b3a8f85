#pragma once
#include <string>
#include <string_view>

namespace mervana::agent {

// The canonical form of a request path: a leading slash, no "." or ".."
// segments, no repeated slashes, and the final slash kept when there was one.
std::string cleanPath(std::string_view path);

}  // namespace mervana::agent
