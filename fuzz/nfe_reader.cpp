// A supplier's invoice file as the service reads it for a preview: the XML
// parsed (or refused with words for the user), checked against the official
// schemas, read as an invoice (or refused with a 422) and its figures
// compared. What is read stays within the bounds the import relies on.

#include "fuzz/support/invariant.hpp"
#include "service/src/core/api_error.hpp"
#include "service/src/fiscal/nfe_schemas.hpp"
#include "service/src/fiscal/supplier_invoice.hpp"
#include "service/src/fiscal/xml_document.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using mervana::fuzz::require;
namespace service = mervana::service;

// Empty text passes, since all_of holds over no characters, so callers that need at least one
// digit also test the size or emptiness. The lambda takes unsigned char because isdigit is
// undefined for negative char values, which bytes above 127 can be.
bool digits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool money(service::Cents value) { return value >= 0 && value <= service::kMaxCents; }

// Runs inside the caller's try block, so an ApiError thrown by a service call made here is also
// accepted there, provided it is a 422.
void checkInvoice(const service::SupplierInvoice& invoice) {
    require(invoice.accessKey.size() == 44 && digits(invoice.accessKey), "an access key is 44 digits");
    require(invoice.model == 55, "only model 55 is read");
    require(!invoice.number.empty() && digits(invoice.number), "an invoice number is digits");
    require(!invoice.series.empty() && digits(invoice.series), "a series is digits");
    require(invoice.issueDate.size() == 10, "an issue date is YYYY-MM-DD");
    const auto& issuer = invoice.issuer.document;
    require((issuer.size() == 14 || issuer.size() == 11) && digits(issuer), "an issuer is a CNPJ or a CPF");
    require(!invoice.issuer.name.empty(), "an issuer has a name");
    // A total is checked only if it is listed here, so a new money field of the invoice has to be
    // added by hand.
    for (const auto figure : {invoice.total, invoice.goods, invoice.discount, invoice.freight, invoice.insurance,
                              invoice.other, invoice.ipi, invoice.st, invoice.exemptIcms, invoice.fcpSt,
                              invoice.importTax, invoice.ipiReturned})
        require(money(figure), "a total stays within the bounds of money");
    require(!invoice.items.empty(), "an invoice has items");
    for (const auto& item : invoice.items) {
        require(item.quantity > 0 && item.quantity <= service::kMaxThousandths, "a quantity is within its bounds");
        // The ceiling is the money limit converted to the unit value's own scale, so both sides of
        // the comparison are in the same unit.
        require(item.unitValue >= 0 && item.unitValue <= service::unitValueFromCents(service::kMaxCents),
                "a unit value is within its bounds");
        require(money(item.total), "a line total is within the bounds of money");
        require(item.expectedTotal >= 0, "a line's expected total is not negative");
        require(!item.code.empty() && !item.description.empty(), "an item has its code and description");
        // An item may come without an EAN, and digits that validGtin rejects still pass through
        // the last test: "123" is accepted whatever validGtin answers.
        require(item.ean.empty() || service::validGtin(item.ean) || digits(item.ean), "an EAN is digits");
    }
    for (const auto& instalment : invoice.instalments) {
        require(money(instalment.value), "an instalment is within the bounds of money");
        require(instalment.dueDate.empty() || instalment.dueDate.size() == 10, "a due date is YYYY-MM-DD");
    }
    // The results are dropped: both settings of the flag are run only to show that the comparison
    // copes with any invoice that passed the checks above.
    service::invoiceInconsistencies(invoice, false);
    service::invoiceInconsistencies(invoice, true);
    service::formattedDocument(issuer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Optional so that the try block covers parsing alone while the document outlives it; an
    // XmlRefused thrown by a later step is not taken for a refused file.
    std::optional<service::XmlDocument> document;
    try {
        document.emplace(service::XmlDocument::parse(bytes));
    } catch (const service::XmlRefused& refused) {
        require(std::string_view(refused.what()).size() > 0, "a refused file is told why");
        return 0;
    }
    require(document->root() != nullptr, "a document read has a root");
    // Schema errors do not stop the run: a document that breaks the schemas still goes on to the
    // invoice reader, which must cope with it by itself.
    require(service::nfeSchemaErrors(*document, 5).size() <= 5, "schema errors are cut at the limit asked");
    try {
        checkInvoice(service::readSupplierInvoice(*document));
    } catch (const service::ApiError& refused) {
        require(refused.status() == 422, "an invoice that cannot be imported is a 422");
    }
    return 0;
}
