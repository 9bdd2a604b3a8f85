#pragma once
// Validation of an electronic invoice against the official layout 4.00
// schemas compiled into the service: procNFe for an authorised invoice
// (nfeProc), nfe for a bare one (NFe). The schemas are compiled once, on
// first use, and shared; each call validates with a context of its own, so
// requests may validate at the same time.

#include "service/src/fiscal/xml_document.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace mervana::service {

// The first `limit` errors as "linha N: message", in document order; none
// for a valid document. A root that is neither nfeProc nor NFe has nothing
// to be checked against: one error says so.
std::vector<std::string> nfeSchemaErrors(const XmlDocument& document, std::size_t limit);

}  // namespace mervana::service
