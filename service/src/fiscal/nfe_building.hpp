#pragma once
// Builds the XML of an outgoing invoice (layout 4.00; model 55 NF-e or 65
// NFC-e) from a finalised sales order, the emitter settings, the company,
// the client and the products' fiscal data, and checks it against the
// official schemas before anyone signs it.

#include "service/src/fiscal/fiscal_config.hpp"
#include "service/src/fiscal/nfce_qrcode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervana::service {

class Sql;
struct ServiceConfig;

// What stops an order from being issued, one plain Portuguese reason per
// entry (empty: it can be issued). Checks the order (exists, FINALIZADO, no
// invoice that stands), the settings, the company, the client and every
// product's fiscal data; never consumes a number.
std::vector<std::string> invoiceBlockers(Sql& sql, std::int64_t orderId, const FiscalConfig& config);

struct InvoiceDraft {
    std::int64_t orderId = 0;
    std::int64_t number = 0;   // nNF
    std::string randomCode;    // cNF, 8 digits, random (never derived from the number)
    std::string issuedAt;      // dhEmi, "YYYY-MM-DDTHH:MM:SS-03:00" in the shop's zone
    std::string cnpj;          // the emitter's CNPJ (14 digits)
    std::string csc;           // NFC-e: the security code that signs the QR code (memory only)
    std::optional<NfceQrAddress> qrAddress;  // NFC-e: where its QR code and key lookup point
};

// A draft for the order with the configuration's next number, a fresh
// random code, the shop's time now and, for an NFC-e, the unsealed CSC (its
// key is in the service's data directory) and the state's QR addresses (the
// authoriser override takes them too). Consumes nothing.
InvoiceDraft draftInvoice(Sql& sql, std::int64_t orderId, const FiscalConfig& config, const ServiceConfig& service);

// cNF: 8 random digits from the system's cryptographic source, never equal
// to the invoice's number.
std::string newInvoiceRandomCode(std::int64_t number);

// Now in the shop's zone as the layout writes it, "2026-12-18T10:30:00-03:00".
std::string invoiceIssueTime(Sql& sql);

struct BuiltInvoice {
    std::string xml;        // <NFe xmlns="http://www.portalfiscal.inf.br/nfe"> with infNFe Id="NFe"+key, unsigned
    std::string accessKey;  // 44 digits
    std::int64_t totalCents = 0;  // vNF
};

// Builds and validates the invoice. Throws ApiError 422 listing the
// blockers, or the schema's complaints in plain words, when it cannot.
BuiltInvoice buildInvoice(Sql& sql, const InvoiceDraft& draft, const FiscalConfig& config);

}  // namespace mervana::service
