#pragma once
// Suppliers' electronic invoices made for tests.

namespace mervana::service::testing {}  // namespace mervana::service::testing
