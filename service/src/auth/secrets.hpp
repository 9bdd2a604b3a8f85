#pragma once
// Passwords (Argon2id), random tokens and codes, and the one-way digests
// under which tokens and codes are stored.

#include <functional>
#include <string>
#include <string_view>

namespace mervana::service::secrets {

void init();  // once, before any other call

// Argon2id, slow on purpose: never call these inside a write transaction.
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view hash, std::string_view password);

// Runs before every hashPassword and verifyPassword, on the calling thread:
// tests count the slow work of each path through it, and check that none of
// it holds the database's write lock. Empty in the service; pass {} to remove.
void onSlowWork(std::function<void()> hook);

// 32 random bytes as 64 hex digits.
std::string newToken();
// A random password that is easy to type: 16 characters from a plain alphabet.
std::string newPassword();
// Six random decimal digits, evenly spread.
std::string newResetCode();

// SHA-256 in hex.
std::string digest(std::string_view text);
// Constant-time comparison of two equal-length texts.
bool sameText(std::string_view a, std::string_view b);

}  // namespace mervana::service::secrets
