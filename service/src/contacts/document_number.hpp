#pragma once
// CPF and CNPJ check digits.

namespace mervana::service {}  // namespace mervana::service
