#pragma once
// Reading a Content-Type value: its media type and its parameters, such as
// the charset of JSON or the boundary of a multipart form.

#include <optional>
#include <string>
#include <string_view>

namespace mervana::service {

// True when the value names `type` ("application/json"), in any case and
// with or without parameters.
bool hasMediaType(std::string_view contentType, std::string_view type);

// The value of a parameter ("boundary"), its name in any case, unquoted;
// nothing when it is absent, repeated or malformed.
std::optional<std::string> mediaTypeParameter(std::string_view contentType, std::string_view name);

}  // namespace mervana::service
