#include "service/src/sales/sellers.hpp"

namespace mervana::service {}  // namespace mervana::service
