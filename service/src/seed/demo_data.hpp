#pragma once
#include <SQLiteCpp/SQLiteCpp.h>

#include <string>

namespace mervana::service {

// A demo company: two stores with deposits and tills, about fifty products
// with stock, clients, suppliers, sellers and some past sales.
void seedDemoCompany(SQLite::Database& db);

// One user per profile other than ADMIN, all with the same password hash.
void seedDemoUsers(SQLite::Database& db, const std::string& passwordHash);

}  // namespace mervana::service
