#pragma once
// Accounts: creating, editing, cancelling.

namespace mervana::service {}  // namespace mervana::service
