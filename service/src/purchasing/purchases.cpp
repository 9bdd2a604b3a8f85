#include "service/src/purchasing/purchases.hpp"

namespace mervana::service {}  // namespace mervana::service
