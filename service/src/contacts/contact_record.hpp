#pragma once
// The contact record: reading and checking what the form sends.

namespace mervana::service {}  // namespace mervana::service
