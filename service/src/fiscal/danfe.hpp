#pragma once
// The DANFE: the printed companion of an authorised invoice, drawn as a PDF
// with cairo. Model 55 gets the portrait A4 layout with the access key as a
// Code 128 barcode; model 65 (NFC-e) a receipt-width sheet with its QR code.

#include <string>

namespace mervana::service {

// The PDF of an authorised invoice from its nfeProc XML (invoice and
// protocol). Throws ApiError 422 when the text is not an nfeProc it can read.
std::string danfePdf(const std::string& nfeProcXml);

}  // namespace mervana::service
