#pragma once
// Settlements against an account.

namespace mervana::service {}  // namespace mervana::service
