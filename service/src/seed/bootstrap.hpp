#pragma once
// What a new database gets at start: the company's first store and the
// administrator, or, with --demo, a whole demo company.

#include "service/src/db/database.hpp"

#include <string>

namespace mervana::service {

struct BootstrapOptions {
    std::string dataDir;
    bool demo = false;
};

// Prints what a newcomer needs to sign in (never a password taken from the
// environment) and returns nothing else.
void bootstrap(Database& database, const BootstrapOptions& options);

}  // namespace mervana::service
