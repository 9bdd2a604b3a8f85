#pragma once
// A fuzz target checks what must hold for every input, not only that nothing
// crashes. A broken rule is written out and the process aborts, which
// libFuzzer treats as a crash: it keeps the input and stops the run.

#include <cstdio>
#include <cstdlib>

namespace mervana::fuzz {

[[noreturn]] inline void broken(const char* rule) {
    std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n", rule);
    std::abort();
}

inline void require(bool holds, const char* rule) {
    if (!holds) broken(rule);
}

}  // namespace mervana::fuzz
