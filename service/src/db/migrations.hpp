#pragma once
// Every schema change, one SQL file each, kept beside the area it belongs to
// (service/src/<area>/migrations/NNNN_what.sql) and compiled into the
// service. The number orders them across areas; a database records the last
// one applied.

#include "common/embedded_files.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace mervana::service {

struct Migration {
    int version;
    std::string name;  // the file's name
    std::string_view sql;
};

// The migrations among the files, in order of their numbers. Throws
// std::runtime_error naming the files when a name does not start with its
// number or two files share one, so two areas that picked the same number
// stop the service at once instead of one change being skipped.
std::vector<Migration> migrationsFrom(const EmbeddedFiles& files);

// The migrations compiled into the service.
const std::vector<Migration>& migrations();

}  // namespace mervana::service
