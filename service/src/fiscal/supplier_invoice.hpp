#pragma once
// A supplier's electronic invoice read from its XML.

namespace mervana::service {}  // namespace mervana::service
