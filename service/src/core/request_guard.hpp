#pragma once
// What a web page elsewhere could make the user's browser send to the
// service is refused here, before any route runs:
//
// - Host: the service answers only the names it is meant to be reached by,
//   the loopback names (127.0.0.1, localhost, [::1]) on any port and those
//   given with --allow-host. A name that merely resolves to this machine
//   (DNS rebinding) gets 421; a missing, repeated or malformed Host 400.
// - Origin: a request that says it comes from a page whose host is not one
//   of those names is 403, whatever its method ("null" included). The
//   desktop agent forwards its page's origin, http://127.0.0.1:48765.
// - Content-Type: a body is read only as JSON, so it must be declared
//   application/json (parameters such as charset allowed); 415 otherwise.
//   A form or a text/plain fetch cannot then pass for a JSON request.

#include "common/http_types.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervana::service {

// The refusal of a request from elsewhere, or nothing when it may pass.
// allowedHosts holds the names beyond the loopback ones, in lower case.
std::optional<http::Response> refuseForeignRequest(const http::Request& request,
                                                   const std::vector<std::string>& allowedHosts);

// The host name of a Host value or an origin's authority ("name",
// "name:port", "[v6]:port"), in lower case; nothing when malformed.
std::optional<std::string> hostOf(std::string_view authority);

// A name for --allow-host (a DNS name, an IPv4 address or a bracketed IPv6
// address, without a port), in lower case; nothing when it is not one.
std::optional<std::string> allowedHostName(std::string_view text);

}  // namespace mervana::service
