// The invoice's enveloped signature, checked by independent tools: xmlsec1
// verifies it and xmllint validates the signed file against the official
// schema; a changed byte makes the verification fail. Then the service's own
// verification of suppliers' files, and the warning the import's preview
// gives for a signature that does not verify.

#include "common/testing/temp_dir.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/fiscal/a1_certificate.hpp"
#include "service/src/fiscal/fiscal_config.hpp"
#include "service/src/fiscal/nfe_building.hpp"
#include "service/src/fiscal/xml_signature.hpp"
#include "service/tests/support/invoice_fixture.hpp"
#include "service/tests/support/nfe_builder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace mervana::testing::built {
// Only declared here, the definition is linked in from elsewhere. The value is used as a
// directory: the schema test appends "/nfe_v4.00.xsd" to it.
extern const char* const kNfeSchemaDir;
}

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// Binary mode keeps the bytes exactly as they were signed, with no newline translation. The stream
// is a temporary, so the file is flushed and closed when the statement ends, before a tool opens
// it.
void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The command's exit status and what it wrote.
std::pair<int, std::string> run(const std::string& command) {
    std::string output;
    // Folding stderr into the pipe puts the tool's complaints into the returned text, which the
    // tests print when an expectation fails.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    char buffer[512];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit status and gives -1, as does a failed popen. A
    // status of 0 therefore means the command ran and reported success.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Changes the first occurrence only. A missing text fails the test but still returns the input
// unchanged: EXPECT is needed because gtest's ASSERT macros cannot be used in a function that
// returns a value.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class InvoiceSignature : public InvoiceTest {
protected:
    A1Certificate certificate() const {
        A1Certificate c;
        c.certificatePem = emitterCertificate().certificatePem;
        c.privateKeyPem = emitterCertificate().privateKeyPem;
        return c;
    }
    // The emitter is prepared before the order and before the configuration is loaded, since the
    // invoice is built from both. It also sets key_, so a test has to call this before it reads
    // the key.
    std::string signedInvoice() {
        prepareEmitter(1);
        const auto order = finalisedOrder();
        auto connection = db_->connect();
        Sql sql(*connection);
        const FiscalConfig config = loadFiscalConfig(sql);
        const BuiltInvoice built = buildInvoice(sql, draftInvoice(sql, order, config, config_), config);
        key_ = built.accessKey;
        return signEnveloped(built.xml, "infNFe", certificate());
    }
    // xmlsec1 with the certificate as the one trusted.
    std::pair<int, std::string> verifyWithXmlsec(const std::string& xml) {
        write(files_.path() + "/cert.pem", emitterCertificate().certificatePem);
        write(files_.path() + "/nfe.xml", xml);
        // Without a DTD, xmlsec1 does not know which attribute is an ID. The --id-attr option
        // declares Id on infNFe in the invoice's namespace, so that the reference "#NFe..." can be
        // resolved; without it verification would fail even for a good signature.
        return run("xmlsec1 --verify --id-attr:Id http://www.portalfiscal.inf.br/nfe:infNFe --trusted-pem '" +
                   files_.path() + "/cert.pem' '" + files_.path() + "/nfe.xml'");
    }

    mervana::testing::TempDir files_;
    // Access key of the invoice last built by signedInvoice(), empty until then.
    std::string key_;
};

TEST_F(InvoiceSignature, AnIndependentToolVerifiesItAndTheSchemaTakesTheSignedFile) {
    const std::string xml = signedInvoice();
    const auto verified = verifyWithXmlsec(xml);
    EXPECT_EQ(verified.first, 0) << verified.second;

    write(files_.path() + "/nfe.xml", xml);
    // With --nonet xmllint fetches nothing from the network, so whatever the schema includes has
    // to be found locally.
    const auto valid = run(std::string("xmllint --noout --nonet --schema '") + mervana::testing::built::kNfeSchemaDir +
                           "/nfe_v4.00.xsd' '" + files_.path() + "/nfe.xml'");
    EXPECT_EQ(valid.first, 0) << valid.second;

    // The national standard's form: after infNFe, inside NFe, canonical XML
    // 1.0, RSA-SHA1, the enveloped-signature transform, a SHA-1 digest of
    // "#NFe" + key, and the certificate itself in KeyInfo.
    EXPECT_EQ(xml.rfind("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">", 0), 0u);
    // Matching both tags in one literal also proves that nothing, not even white space, stands
    // between the signed element and the signature.
    EXPECT_NE(xml.find("</infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"), std::string::npos);
    // 18 characters: 12 for "</Signature>" and 6 for "</NFe>".
    EXPECT_EQ(xml.substr(xml.size() - 18), "</Signature></NFe>");
    for (const std::string& part : std::vector<std::string>{"<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>",
          "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>",
          "<Reference URI=\"#NFe" + key_ + "\">",
          "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>",
          "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>",
          "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"})
        EXPECT_NE(xml.find(part), std::string::npos) << part;
    std::string pemBody;
    // Skips "-----BEGIN CERTIFICATE-----" and its newline, 27 + 1 = 28 characters. Base64 has no
    // dash, so the first one met begins the END line. Dropping the newlines leaves the single
    // unbroken line expected in X509Certificate.
    for (const char c : emitterCertificate().certificatePem.substr(28)) {
        if (c == '-') break;
        if (c != '\n') pemBody += c;
    }
    EXPECT_NE(xml.find("<X509Certificate>" + pemBody + "</X509Certificate>"), std::string::npos)
        << xml.substr(xml.find("<KeyInfo>"));
    EXPECT_EQ(xml.find("<?xml"), std::string::npos);
}

TEST_F(InvoiceSignature, AChangedFigureFailsTheVerification) {
    const std::string xml = signedInvoice();
    // The figure stays a well-formed amount, so only the digest of infNFe stops matching. The
    // order from the fixture has to total 63.00 for this text to be found.
    const std::string tampered = replaced(xml, "<vNF>63.00</vNF>", "<vNF>6.30</vNF>");
    const auto refused = verifyWithXmlsec(tampered);
    EXPECT_NE(refused.first, 0) << refused.second;

    // The same two files now go through the service's own check, which reports presence and
    // validity separately: the tampered file still has a signature, but not a valid one.
    const SignatureCheck good = verifyEnveloped(xml);
    EXPECT_TRUE(good.present);
    EXPECT_TRUE(good.valid) << good.problem;
    const SignatureCheck bad = verifyEnveloped(tampered);
    EXPECT_TRUE(bad.present);
    EXPECT_FALSE(bad.valid);
    EXPECT_EQ(bad.problem, "A assinatura digital do arquivo não confere: o conteúdo foi alterado depois de assinado.");

    // An empty URI refers to the whole document instead of infNFe. The edit also alters the signed
    // SignedInfo, so the message expected here shows that the wrong reference is what gets
    // reported.
    const std::string other = replaced(xml, "<Reference URI=\"#NFe" + key_ + "\">", "<Reference URI=\"\">");
    EXPECT_EQ(verifyEnveloped(other).problem, "A assinatura do arquivo não se refere aos dados da NF-e (infNFe).");
    // The cut at the Signature element also drops the closing NFe tag, which is put back to keep
    // the file well-formed.
    const SignatureCheck none = verifyEnveloped(xml.substr(0, xml.find("<Signature")) + "</NFe>");
    EXPECT_FALSE(none.present);
    EXPECT_FALSE(none.valid);
}

class SupplierSignature : public ServiceTest {
protected:
    Answer preview(const std::string& xml) const {
        http::Request request;
        request.method = "POST";
        request.target = "/fiscal/entrada/xml/preview";
        request.headers.emplace_back("Authorization", "Bearer " + token("admin"));
        request.headers.emplace_back("Content-Type", kTestFormType);
        request.body = invoiceForm(xml);
        return send(request);
    }
};

TEST_F(SupplierSignature, ThePreviewWarnsOfASignatureThatDoesNotVerifyAndStillTakesTheFile) {
    TestInvoice invoice;
    // The figures agree: 2.0000 x 10.00 = 20.00, the same as both totals below.
    invoice.items = {{"CAF-1", "SEM GTIN", "Café torrado 500 g", "09012100", "5102", "UN", "2.0000", "10.00", "20.00"}};
    invoice.goodsTotal = invoice.total = "20.00";
    const std::string good = invoiceXml(invoice);
    const auto clean = preview(good);
    ASSERT_EQ(clean.status, 200) << clean.text;
    // Other warnings are tolerated here; only one that mentions the signature fails the test.
    for (const auto& warning : clean.body["avisos_validacao"])
        EXPECT_EQ(warning.get<std::string>().find("assinatura"), std::string::npos) << warning;

    // Only the description changes, so quantities and totals still add up and the signature is the
    // one thing left to warn about.
    const std::string tampered = replaced(good, "Café torrado 500 g", "Café torrado 5 kg");
    const auto warned = preview(tampered);
    ASSERT_EQ(warned.status, 200) << warned.text;
    // Comparing the whole array proves there is exactly one warning.
    EXPECT_EQ(warned.body["avisos_validacao"],
              json::array({"A assinatura digital do arquivo não confere: o conteúdo foi alterado depois de assinado."}));
    EXPECT_EQ(warned.body["nota"]["itens"][0]["descricao"], "Café torrado 5 kg");
}

}  // namespace
}  // namespace mervana::service::testing
