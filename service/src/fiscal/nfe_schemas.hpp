#pragma once
// Validation of an electronic invoice against the official layout 4.00 schemas,
// compiled into the service.

namespace mervana::service {}  // namespace mervana::service
