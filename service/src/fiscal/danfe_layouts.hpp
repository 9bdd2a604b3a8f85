#pragma once
// The two printed forms of an authorised invoice, each drawn from what was
// read out of its nfeProc.

#include "service/src/fiscal/danfe_data.hpp"

#include <string>

namespace mervana::service {

// Model 55: portrait A4 pages; the items run onto as many pages as they
// need, each with the header repeated.
std::string nfeDanfePdf(const DanfeData& invoice);

// Model 65: one receipt-width page (80 mm) as long as its content.
std::string nfceDanfePdf(const DanfeData& invoice);

// The notice a document issued in the test environment carries.
inline constexpr char kNoFiscalValue[] = "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL";

}  // namespace mervana::service
