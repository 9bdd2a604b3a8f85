/*
 * Finds a state's code by scanning a small constant table for the exact letters.
 */
#include "service/src/fiscal/fiscal_states.hpp"

#include <array>
#include <utility>

namespace mervana::service {

// Only capitals match: "PA" gives 15 but "pa" gives 0, so the settings route raises the case
// before calling. No state has code 0, so callers can test for it.
int stateCode(std::string_view uf) {
    static constexpr std::array<std::pair<std::string_view, int>, 27> kStates{{
        {"RO", 11}, {"AC", 12}, {"AM", 13}, {"RR", 14}, {"PA", 15}, {"AP", 16}, {"TO", 17},
        {"MA", 21}, {"PI", 22}, {"CE", 23}, {"RN", 24}, {"PB", 25}, {"PE", 26}, {"AL", 27},
        {"SE", 28}, {"BA", 29}, {"MG", 31}, {"ES", 32}, {"RJ", 33}, {"SP", 35}, {"PR", 41},
        {"SC", 42}, {"RS", 43}, {"MS", 50}, {"MT", 51}, {"GO", 52}, {"DF", 53},
    }};
    for (const auto& [letters, code] : kStates)
        if (letters == uf) return code;
    return 0;
}

}  // namespace mervana::service
