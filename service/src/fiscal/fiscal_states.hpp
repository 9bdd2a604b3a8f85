#pragma once
// The 27 Brazilian states by their letters and IBGE codes (the first two
// digits of an access key and of a municipality's code).

#include <string_view>

namespace mervana::service {

// The IBGE code of a state ("SP" gives 35); 0 for anything else.
int stateCode(std::string_view uf);

}  // namespace mervana::service
