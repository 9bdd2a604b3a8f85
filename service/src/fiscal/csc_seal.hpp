#pragma once
// The NFC-e's taxpayer security code (CSC) is a secret shared with the
// state: whoever holds it can sign QR codes in the company's name. It is
// kept sealed (libsodium secretbox) under a key that lives in a file of the
// data directory, apart from the database, so a copy of the database alone
// does not give it away.

#include <string>

namespace mervana::service {

// The sealed form of a code, as stored (Base64 of nonce and box). The key
// file is created, mode 0600, on first use.
std::string sealCsc(const std::string& dataDir, const std::string& csc);

// The code back; throws std::runtime_error when the key file is gone or the
// text was sealed under another key.
std::string openCsc(const std::string& dataDir, const std::string& sealed);

}  // namespace mervana::service
