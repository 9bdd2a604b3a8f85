#include "service/src/sales/orders.hpp"

namespace mervana::service {}  // namespace mervana::service
