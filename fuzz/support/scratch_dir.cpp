#include "fuzz/support/scratch_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace mervana::fuzz {
namespace {

std::string makeScratchDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // scripts/fuzz.sh names a directory of its own, which it removes even
    // when a crash ends the run before this one is removed.
    const char* given = std::getenv("MERVANA_FUZZ_SCRATCH");
    fs::path base = given && *given ? given : "/dev/shm";
    if (!fs::is_directory(base, ec)) base = fs::temp_directory_path(ec);
    std::string pattern = (base / "mervana-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

}  // namespace

const std::string& scratchDir() {
    // Never destroyed, so the removal at exit still finds its name.
    static const std::string* const dir = [] {
        const auto* made = new std::string(makeScratchDir());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchDir(), ec);
        });
        return made;
    }();
    return *dir;
}

}  // namespace mervana::fuzz
