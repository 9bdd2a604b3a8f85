#pragma once
// Splitting an amount into instalments.

namespace mervana::service {}  // namespace mervana::service
