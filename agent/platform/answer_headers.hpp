#pragma once
// Reading an upstream answer's header lines, the same for the libcurl and
// the WinHTTP client, which hand them over in different shapes. Plain string
// work, built and tested on every platform.

#include "common/http_types.hpp"

#include <optional>
#include <string_view>

namespace mervana::platform {

// Headers that describe one connection (to the upstream, or the browser's to
// the agent), not the message, and so are never passed on.
bool isHopByHop(std::string_view name);

// Name and value of one header line, given without its line end, with the
// blanks around the value taken away. Nothing for a line without a name (no
// colon, or one at the start), such as the blank line that ends the head.
// A status line is the caller's to tell apart: its reason may hold a colon.
std::optional<http::Header> parseHeaderLine(std::string_view line);

}  // namespace mervana::platform
