#pragma once
// Generating recurring entries.

namespace mervana::service {}  // namespace mervana::service
