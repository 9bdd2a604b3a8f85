#pragma once
#include <vector>

namespace mervana::service {

struct Migration {
    int version;
    const char* sql;
};

// Every schema change, in order; a database records the last one applied.
const std::vector<Migration>& migrations();

}  // namespace mervana::service
