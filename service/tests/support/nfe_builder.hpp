#pragma once
// Suppliers' electronic invoices made for tests: a small description becomes
// the XML a supplier sends, shaped after the official layout 4.00 (with a
// signature of the right form and dummy values), with a valid access key
// unless the test gives its own.

#include <string>
#include <vector>

namespace mervana::service::testing {

struct TestInvoiceItem {
    std::string code;                 // cProd
    std::string ean = "SEM GTIN";     // cEAN and cEANTrib
    std::string description;          // xProd
    std::string ncm = "21069090";
    std::string cfop = "5102";
    std::string unit = "UN";
    std::string quantity = "1.0000";  // qCom, as written
    std::string unitValue = "1.00";   // vUnCom
    std::string total = "1.00";       // vProd
};

struct TestInstalment {
    std::string number, due, value;  // nDup, dVenc, vDup
};

struct TestInvoice {
    std::string issuerCnpj = "11222333000181";
    std::string issuerName = "Atacadista Horizonte Ltda";
    std::string recipientCnpj = "12345678000190";  // the demo company's
    int state = 35;                // cUF, the key's first two digits
    std::string yearMonth = "2612";  // the key's AAMM
    std::string issued = "2026-12-16T10:30:00-03:00";
    int series = 1;
    int number = 12345;
    std::string randomCode = "87654321";  // cNF
    std::vector<TestInvoiceItem> items;
    std::vector<TestInstalment> instalments;
    std::string goodsTotal = "1.00";  // vProd of ICMSTot
    std::string freight = "0.00";
    std::string discount = "0.00";
    std::string total = "1.00";       // vNF
    bool withProtocol = true;         // an nfeProc; otherwise a bare NFe
    std::string status = "100";
    std::string reason = "Autorizado o uso da NF-e";
    std::string version = "4.00";
    int model = 55;
    std::string key;          // used as is when not empty (a wrong check digit)
    std::string protocolKey;  // the protocol's chNFe when not empty
};

// The 44 digits: the first 43 from the description, then their modulo-11
// check digit (worked out here apart from the service).
std::string testAccessKey(const TestInvoice& invoice);

std::string invoiceXml(const TestInvoice& invoice);

// A multipart/form-data body with `bytes` as the part "file", and its Content-Type.
inline constexpr char kTestFormType[] = "multipart/form-data; boundary=NotaFiscalXyZ";
std::string invoiceForm(const std::string& bytes, const std::string& fileName = "nota.xml");

}  // namespace mervana::service::testing
