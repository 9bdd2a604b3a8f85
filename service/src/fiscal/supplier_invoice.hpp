#pragma once
// A supplier's electronic invoice (NF-e, layout 4.00) read from its XML: an
// authorised one (nfeProc, the invoice with its authorisation protocol) or a
// bare one (NFe). Elements are found by name within the invoice's namespace,
// through the document tree; numbers are read exactly from their decimal
// text. What cannot be imported is refused (ApiError 422) with a detail
// that says why; what is odd but importable becomes a note.

#include "service/src/core/money.hpp"
#include "service/src/fiscal/xml_document.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervana::service {

struct InvoiceIssuer {
    std::string document;  // CNPJ (14) or CPF (11) digits
    std::string name, tradeName, stateRegistration;
    std::string street, number, complement, district, cityCode, city, state, postalCode, phone;

    bool isCompany() const { return document.size() == 14; }
};

struct InvoiceItem {
    int number = 0;  // det@nItem
    std::string code;  // the supplier's (cProd)
    std::string ean;   // cEAN, else cEANTrib; empty for "SEM GTIN" or none
    std::string description, ncm, cfop, unit;
    Thousandths quantity = 0;
    UnitValue unitValue = 0;  // vUnCom to four decimals, half up (a note when more were dropped)
    Cents total = 0;          // vProd: what the supplier bills for the line
    // qCom x vUnCom as written, to the cent, half up; vProd may differ from
    // it by a cent of the issuer's rounding, not more.
    Cents expectedTotal = 0;
    bool totalAgrees() const { return total - expectedTotal <= 1 && expectedTotal - total <= 1; }
};

struct InvoiceInstalment {
    std::string number;   // nDup
    std::string dueDate;  // dVenc, YYYY-MM-DD; empty when absent
    Cents value = 0;
};

struct SupplierInvoice {
    InvoiceIssuer issuer;
    std::string recipientDocument;  // digits; empty when there is no recipient
    std::string number, series;
    int model = 0;
    std::string issueDate;  // YYYY-MM-DD from dhEmi
    std::string accessKey;  // 44 digits
    Cents total = 0;        // vNF
    Cents goods = 0, discount = 0, freight = 0, insurance = 0, other = 0, ipi = 0, st = 0;
    Cents exemptIcms = 0, fcpSt = 0, importTax = 0, ipiReturned = 0;  // vICMSDeson, vFCPST, vII, vIPIDevol
    bool goodsStated = false;  // ICMSTot has vProd
    // The authorisation protocol, present in an nfeProc.
    bool authorised = false;
    std::string protocol, statusCode, statusReason;
    std::vector<InvoiceItem> items;
    std::vector<InvoiceInstalment> instalments;
    // Oddities found while reading that do not stop an import, for the user.
    std::vector<std::string> notes;
};

// Throws ApiError 422 for what cannot be imported: a document that is not an
// NF-e, another layout, a consumer invoice (model 65), an access key that
// fails its check digit or disagrees with the protocol, a protocol that does
// not authorise the invoice, a missing or unreadable figure.
SupplierInvoice readSupplierInvoice(const XmlDocument& document);

// What makes the invoice's figures disagree, one sentence each: an item
// whose vProd is not qCom x vUnCom, items that do not add up to the goods'
// total, a vNF that is not goods - discounts + freight, taxes and other
// charges, and (when its payables are to be booked) instalments that do
// not add up to vNF. Empty when the figures agree.
std::vector<std::string> invoiceInconsistencies(const SupplierInvoice& invoice, bool withPayables);

// "11.222.333/0001-81" for a CNPJ, "123.456.789-09" for a CPF, the digits
// as they came otherwise.
std::string formattedDocument(const std::string& digits);

// A GTIN (8, 12, 13 or 14 digits) whose last digit is its modulo-10 check digit.
bool validGtin(const std::string& digits);

}  // namespace mervana::service
