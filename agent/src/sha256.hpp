#pragma once
// SHA-256, so that the agent can remember which sessions may read its copies
// and whose sales it queued without keeping their tokens on the disk.

#include <string>
#include <string_view>

namespace mervana::agent {

// The digest of data as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

}  // namespace mervana::agent
