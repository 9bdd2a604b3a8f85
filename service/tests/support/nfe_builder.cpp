/*
 * Turns a TestInvoice into the text of an electronic invoice and wraps such text in an upload
 * form. The access key is settled first, because it goes into the Id of infNFe, the cDV field, the
 * protocol and the fallback signature. The body is then joined by plain string concatenation and
 * goes through signing last, so no field may change after that. Amounts are copied from the
 * description and not reconciled with each other, which lets a test describe an inconsistent
 * invoice.
 */
#include "service/tests/support/nfe_builder.hpp"

#include "service/src/fiscal/a1_certificate.hpp"
#include "service/src/fiscal/xml_signature.hpp"
#include "service/tests/support/test_certificates.hpp"

#include <cstdio>

namespace mervana::service::testing {
namespace {

// Zero-fills to a minimum width: 12345 at width 9 gives 000012345. A longer value is not cut, so a
// series above 999 would make the access key longer than 44 digits.
std::string padded(long long value, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, value);
    return buffer;
}

// The value goes in as it stands, without XML escaping: a test that wants an ampersand in a name
// must write the entity itself.
std::string element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// One quantity and unit price serve both the commercial and the taxable fields. The tax groups are
// fixed and carry no amounts, in keeping with the zero taxes that invoiceXml writes in the totals.
std::string item(const TestInvoiceItem& it, std::size_t number) {
    return "<det nItem=\"" + std::to_string(number) + "\"><prod>" + element("cProd", it.code) + element("cEAN", it.ean) +
           element("xProd", it.description) + element("NCM", it.ncm) + element("CFOP", it.cfop) +
           element("uCom", it.unit) + element("qCom", it.quantity) + element("vUnCom", it.unitValue) +
           element("vProd", it.total) + element("cEANTrib", it.ean) + element("uTrib", it.unit) +
           element("qTrib", it.quantity) + element("vUnTrib", it.unitValue) + element("indTot", "1") +
           "</prod><imposto><ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>"
           "<PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS>"
           "</imposto></det>\n";
}

// A signature of the shape the schema wants; its values are dummies.
std::string signature(const std::string& key) {
    // The Reference has to name the Id of infNFe, which is "NFe" followed by the same key.
    return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
           "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
           "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
           "<Reference URI=\"#NFe" + key + "\"><Transforms>"
           "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
           "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
           "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
           "<DigestValue>ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk=</DigestValue></Reference></SignedInfo>"
           "<SignatureValue>YXNzaW5hdHVyYQ==</SignatureValue>"
           "<KeyInfo><X509Data><X509Certificate>Y2VydGlmaWNhZG8=</X509Certificate></X509Data></KeyInfo></Signature>";
}

// Signed for real with a test certificate, as a supplier's system signs it;
// a document the signer cannot take (one a test made broken on purpose)
// keeps a signature of the right shape with dummy values.
std::string signedByTheSupplier(const std::string& xml, const std::string& key) {
    // Made on the first call and shared by every later invoice in the process. The certificate
    // keeps this CNPJ even when the description names another issuer.
    static const TestCertificate supplier = makeTestCertificate({"ATACADISTA HORIZONTE LTDA", "11222333000181", -30, 365, 99});
    A1Certificate certificate;
    certificate.certificatePem = supplier.certificatePem;
    certificate.privateKeyPem = supplier.privateKeyPem;
    try {
        return signEnveloped(xml, "infNFe", certificate);
    } catch (const std::exception&) {
        // The signature goes in just before the closing tag of NFe, as a sibling after infNFe. The
        // text must contain that tag, since insert throws when find comes back empty-handed.
        std::string unsigned_ = xml;
        unsigned_.insert(unsigned_.find("</NFe>"), signature(key));
        return unsigned_;
    }
}

}  // namespace

std::string testAccessKey(const TestInvoice& n) {
    // A key given by the test is not compared with the other fields, so it can contradict the
    // state, number or issuer written in the XML.
    if (!n.key.empty()) return n.key;
    // Only model, series and number are padded; the other parts must come at full width (2, 4, 14
    // and 8 digits) to reach 43. The lone "1" matches the tpEmis written by invoiceXml.
    const std::string first43 = std::to_string(n.state) + n.yearMonth + n.issuerCnpj + padded(n.model, 2) +
                                padded(n.series, 3) + padded(n.number, 9) + "1" + n.randomCode;
    // Weights run from 2 to 9 and start again, counted from the rightmost digit. The default
    // description sums to 622; 622 mod 11 is 6, so the check digit is 11 - 6 = 5.
    int sum = 0, weight = 2;
    for (auto it = first43.rbegin(); it != first43.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    // Remainders 0 and 1 would give 11 and 10, which do not fit one digit, so both become 0.
    const int remainder = sum % 11;
    return first43 + std::to_string(remainder < 2 ? 0 : 11 - remainder);
}

// A key supplied by the test needs at least 43 characters: cDV is taken with substr(43), which
// throws on anything shorter.
std::string invoiceXml(const TestInvoice& n) {
    const std::string key = testAccessKey(n);
    std::string nfe =
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"" + n.version + "\" Id=\"NFe" + key + "\">\n"
        "<ide>" + element("cUF", std::to_string(n.state)) + element("cNF", n.randomCode) +
        element("natOp", "Venda de mercadoria") + element("mod", std::to_string(n.model)) +
        element("serie", std::to_string(n.series)) + element("nNF", std::to_string(n.number)) +
        element("dhEmi", n.issued) + element("tpNF", "1") + element("idDest", "1") + element("cMunFG", "3550308") +
        element("tpImp", "1") + element("tpEmis", "1") + element("cDV", key.substr(43)) + element("tpAmb", "1") +
        element("finNFe", "1") + element("indFinal", "0") + element("indPres", "9") + element("procEmi", "0") +
        element("verProc", "Teste 1.0") + "</ide>\n"
        "<emit>" + element("CNPJ", n.issuerCnpj) + element("xNome", n.issuerName) + element("xFant", "Horizonte") +
        "<enderEmit>" + element("xLgr", "Rua dos Atacadistas") + element("nro", "500") +
        element("xBairro", "Brás") + element("cMun", "3550308") + element("xMun", "São Paulo") +
        element("UF", "SP") + element("CEP", "03001000") + element("fone", "1133334444") + "</enderEmit>" +
        element("IE", "111222333444") + element("CRT", "1") + "</emit>\n"
        "<dest>" + element("CNPJ", n.recipientCnpj) + element("xNome", "Bom Preço Comércio de Alimentos Ltda") +
        element("indIEDest", "9") + "</dest>\n";
    for (std::size_t i = 0; i < n.items.size(); ++i) nfe += item(n.items[i], i + 1);
    // Goods, freight, discount and total are the description's own strings, not sums over the
    // items. A test that changes an item's value must change these too if they are to agree.
    nfe += "<total><ICMSTot>" + element("vBC", "0.00") + element("vICMS", "0.00") + element("vICMSDeson", "0.00") +
           element("vFCP", "0.00") + element("vBCST", "0.00") + element("vST", "0.00") + element("vFCPST", "0.00") +
           element("vFCPSTRet", "0.00") + element("vProd", n.goodsTotal) + element("vFrete", n.freight) +
           element("vSeg", "0.00") + element("vDesc", n.discount) + element("vII", "0.00") + element("vIPI", "0.00") +
           element("vIPIDevol", "0.00") + element("vPIS", "0.00") + element("vCOFINS", "0.00") +
           element("vOutro", "0.00") + element("vNF", n.total) + "</ICMSTot></total>\n"
           "<transp><modFrete>9</modFrete></transp>\n";
    // Without instalments the whole billing group is left out, and the payment code below changes
    // with it. The instalments' values are not checked against the total.
    if (!n.instalments.empty()) {
        nfe += "<cobr><fat>" + element("nFat", std::to_string(n.number)) + element("vOrig", n.total) +
               element("vDesc", "0.00") + element("vLiq", n.total) + "</fat>";
        for (const auto& d : n.instalments)
            nfe += "<dup>" + element("nDup", d.number) + element("dVenc", d.due) + element("vDup", d.value) + "</dup>";
        nfe += "</cobr>\n";
    }
    nfe += "<pag><detPag>" + element("tPag", n.instalments.empty() ? "01" : "15") + element("vPag", n.total) +
           "</detPag></pag>\n</infNFe></NFe>";
    // Put in front after signing, so the signer receives text that starts at the root element.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (!n.withProtocol) return declaration + signedByTheSupplier(nfe, key);
    // The protocol is joined before signing, so the signer sees the complete nfeProc. Setting
    // protocolKey makes the protocol speak of another invoice than the one it accompanies; digVal
    // is fixed and does not follow the real signature.
    return declaration + signedByTheSupplier("<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" +
           nfe + "\n<protNFe versao=\"4.00\"><infProt>" + element("tpAmb", "1") + element("verAplic", "SP_NFE_PL009_V4") +
           element("chNFe", n.protocolKey.empty() ? key : n.protocolKey) +
           element("dhRecbto", "2026-12-16T10:31:02-03:00") + element("nProt", "135260000123456") +
           element("digVal", "ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk=") + element("cStat", n.status) +
           element("xMotivo", n.reason) + "</infProt></protNFe></nfeProc>", key) + "\n";
}

// The boundary must stay the same as in kTestFormType, or the body cannot be split. The bytes go
// in unchanged, so broken or non-XML content can be sent too; a quote in the file name is not
// escaped.
std::string invoiceForm(const std::string& bytes, const std::string& fileName) {
    return "--NotaFiscalXyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
           "\"\r\nContent-Type: text/xml\r\n\r\n" + bytes + "\r\n--NotaFiscalXyZ--\r\n";
}

}  // namespace mervana::service::testing
