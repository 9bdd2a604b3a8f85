#pragma once
// Access tokens: random, stored only as a digest, valid for a working day.

#include "service/src/core/user.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <optional>
#include <string>

namespace mervana::service {

inline constexpr std::int64_t kSessionSeconds = 12 * 60 * 60;

// A new token for the user; only its digest is stored.
std::string createSession(SQLite::Database& db, std::int64_t userId);

// The user behind an Authorization header ("Bearer <token>"), or nothing
// when the token is missing, unknown or expired.
std::optional<User> authenticate(SQLite::Database& db, const std::string& authorization);

std::optional<User> loadUser(SQLite::Database& db, std::int64_t userId);

// Ends the one session behind an Authorization header ("Bearer <token>"):
// signing out. Nothing happens for a missing or unknown token.
void endSession(SQLite::Database& db, const std::string& authorization);

// Ends every session of the user but the one behind keepAuthorization (an
// Authorization header, possibly empty), so people who change their own
// password stay signed in where they did it.
void endSessions(SQLite::Database& db, std::int64_t userId, const std::string& keepAuthorization = {});

// What a password change, a reset or a deactivation takes away: the user's
// sessions but the one kept (as endSessions), and any pending reset code, so
// a code asked for before cannot undo the change.
void revokeCredentials(SQLite::Database& db, std::int64_t userId, const std::string& keepAuthorization = {});

std::int64_t nowSeconds();

}  // namespace mervana::service
