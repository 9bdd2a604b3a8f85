// The authoriser client: where each service is, and the exchanges with the
// test authoriser over TLS with the client certificate (status, an
// authorisation, the protocol query, an event), and how every kind of
// failure reads.
#include "service/src/fiscal/a1_certificate.hpp"
#include "service/src/fiscal/sefaz_client.hpp"
#include "service/tests/support/authoriser_standin.hpp"
#include "service/tests/support/nfe_builder.hpp"
#include "service/tests/support/test_certificates.hpp"

#include "common/testing/build_paths.hpp"
#include "common/testing/temp_dir.hpp"
#include "common/testing/wait_until.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

namespace mervana::service::testing {
namespace {

using mervana::testing::TempDir;

// One row of the table test. A null authoriser marks a place with no address, and operation is
// then null too; the loop leaves such a row before operation reaches a std::string, which must not
// be built from a null pointer.
struct EndpointCase {
    int model;
    const char* uf;
    const char* environment;
    SefazService service;
    const char* authoriser;  // nullptr: no address
    const char* operation;   // the row of web-services.tsv whose address it is
};

// The address the repository's table gives (model, authoriser, environment,
// operation), read here from the file itself; the tests name no authoriser's
// address of their own.
std::string tableAddress(int model, const std::string& authoriser, const std::string& environment,
                         const std::string& operation) {
    std::ifstream file(std::string(mervana::testing::built::kNfeAuthoriserData) + "/web-services.tsv");
    // The key is the row's first four columns, each closed by a tab: 55, SVRS, HOMOLOGACAO,
    // NFeAutorizacao4. The closing tab matters: without it a row whose operation merely begins
    // with the wanted name would match as well.
    const std::string wanted = std::to_string(model) + "\t" + authoriser + "\t" + environment + "\t" + operation + "\t";
    // rfind with position 0 tests the start of the line only, so the key cannot match further
    // along. The first matching row wins, and its address is what follows the last tab, which
    // holds only while the address is the last column.
    for (std::string line; std::getline(file, line);)
        if (line.rfind(wanted, 0) == 0) return line.substr(line.rfind('\t') + 1);
    return "";
}

TEST(SefazEndpoint, ComesFromTheAuthorisersTable) {
    const EndpointCase cases[] = {
        // Pará is served by the virtual authoriser of Rio Grande do Sul.
        {55, "PA", "HOMOLOGACAO", SefazService::Authorisation, "SVRS", "NFeAutorizacao4"},
        {55, "PA", "PRODUCAO", SefazService::Status, "SVRS", "NFeStatusServico4"},
        {55, "SP", "HOMOLOGACAO", SefazService::ProtocolQuery, "SP", "NFeConsultaProtocolo4"},
        // NFC-e of São Paulo has addresses of its own.
        {65, "SP", "PRODUCAO", SefazService::Authorisation, "SP", "NFeAutorizacao4"},
        // Maranhão's NF-e goes to the national virtual authoriser, its NFC-e to SVRS.
        {55, "MA", "PRODUCAO", SefazService::Status, "SVAN", "NFeStatusServico4"},
        {65, "MA", "HOMOLOGACAO", SefazService::Status, "SVRS", "NFeStatusServico4"},
        // The event service has no address in the table, nor has an unknown state.
        {55, "PA", "HOMOLOGACAO", SefazService::Event, nullptr, nullptr},
        {55, "XX", "HOMOLOGACAO", SefazService::Status, nullptr, nullptr},
        {55, "PA", "TESTE", SefazService::Status, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.uf) + " " + std::to_string(c.model) + " " + c.environment + " " +
                     sefazServiceName(c.service));
        // Default settings, so the address comes from the table and not from an override like the
        // one the fixture below sets.
        const auto endpoint = sefazEndpoint({}, c.model, c.uf, c.environment, c.service);
        // A row without an address must end here: the optional is empty and c.operation is null,
        // and the lines below read both.
        if (!c.authoriser) {
            EXPECT_FALSE(endpoint.has_value());
            continue;
        }
        ASSERT_TRUE(endpoint.has_value());
        EXPECT_EQ(endpoint->authoriser, c.authoriser);
        const std::string expected = tableAddress(c.model, c.authoriser, c.environment, c.operation);
        // Empty text means that the file has no such row or could not be opened. Stopping here
        // keeps an empty address from the client from matching an empty expectation.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(endpoint->url, expected);
    }
}

// Event has no address in the table, as the test above holds, yet gets one here: with an override
// a missing row no longer matters. The state still decides the name, so PA reads SVRS whatever the
// address.
TEST(SefazEndpoint, TheOverrideTakesEveryServiceAndKeepsTheAuthorisersName) {
    SefazSettings settings;
    settings.overrideUrl = "https://127.0.0.1:9443/ws";
    for (auto service : {SefazService::Status, SefazService::Authorisation, SefazService::ProtocolQuery,
                         SefazService::Event}) {
        const auto endpoint = sefazEndpoint(settings, 55, "PA", "HOMOLOGACAO", service);
        ASSERT_TRUE(endpoint.has_value());
        EXPECT_EQ(endpoint->url, "https://127.0.0.1:9443/ws");
        EXPECT_EQ(endpoint->authoriser, "SVRS");
    }
    // A state outside the table has no authoriser to name. With an override it still gets an
    // endpoint, called local; without one the same state gets none.
    const auto unknown = sefazEndpoint(settings, 55, "XX", "HOMOLOGACAO", SefazService::Status);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->authoriser, "local");
}

// The certificate the stand-in trusts, in files for it and for xmlsec1.
struct CertificateFiles {
    TestCertificate made;
    std::string certificateFile, keyFile;
};
// The cnpj goes into the certificate and into both file names. Two certificates in one directory
// therefore stay apart only while their cnpj differ; a second one for the same cnpj would write
// over the first pair.
CertificateFiles certificateFiles(const std::string& dir, const std::string& cnpj) {
    CertificateFiles files{makeTestCertificate({"BOM PRECO COMERCIO LTDA", cnpj}), dir + "/" + cnpj + "-cert.pem",
                           dir + "/" + cnpj + "-key.pem"};
    writeWholeFile(files.certificateFile, files.made.certificatePem);
    writeWholeFile(files.keyFile, files.made.privateKeyPem);
    return files;
}

class SefazClientTest : public ::testing::Test {
protected:
    SefazClientTest()
        : trusted_(certificateFiles(dir_.path(), "11222333000181")), standin_(trusted_.certificateFile, 30) {
        if (!standin_.started()) ADD_FAILURE() << "the stand-in did not start: " << standin_.problem();
        settings_.overrideUrl = standin_.url();
        settings_.caFile = standin_.caFile();
        settings_.timeoutSeconds = 30;
        certificate_.certificatePem = trusted_.made.certificatePem;
        certificate_.privateKeyPem = trusted_.made.privateKeyPem;
        endpoint_ = *sefazEndpoint(settings_, 55, "PA", "HOMOLOGACAO", SefazService::Status);
    }

    // The test supplier's invoice as a bare NFe, signed by xmlsec1 with the
    // trusted certificate: replaces the dummy signature values with an
    // empty template first.
    std::string signedNFe(int number) {
        TestInvoice invoice;
        invoice.withProtocol = false;
        invoice.number = number;
        // The rejection test swaps the word "torrado" in this description to break a signature, so
        // the word has to stay if the item changes.
        invoice.items = {TestInvoiceItem{"P1", "SEM GTIN", "Café torrado 500 g"}};
        std::string xml = invoiceXml(invoice);
        // Each pattern runs to the next tag and no further, so only the text inside the element
        // goes. xmlsec1 then fills the three empty elements.
        xml = std::regex_replace(xml, std::regex("<DigestValue>[^<]*</DigestValue>"), "<DigestValue/>");
        xml = std::regex_replace(xml, std::regex("<SignatureValue>[^<]*</SignatureValue>"), "<SignatureValue/>");
        xml = std::regex_replace(xml, std::regex("<X509Certificate>[^<]*</X509Certificate>"), "<X509Certificate/>");
        return signWithXmlsec(xml, "infNFe");
    }
    std::string signWithXmlsec(const std::string& xml, const std::string& element) {
        // The counter gives each signing its own pair of files. A test that signs four invoices
        // writes template-1.xml to template-4.xml and never reads back an earlier result.
        const std::string in = dir_.file("template-" + std::to_string(++files_) + ".xml");
        const std::string out = in + ".signed";
        writeWholeFile(in, xml);
        // The key file comes first and the certificate after the comma, which is what xmlsec1 puts
        // into X509Certificate. --id-attr declares the Id of the named element to be an XML ID;
        // with no DTD to say so, the signature's Reference to "#" plus that Id would not resolve.
        const auto signing = runCommand("xmlsec1 --sign --privkey-pem '" + trusted_.keyFile + "," +
                                        trusted_.certificateFile + "' --id-attr:Id http://www.portalfiscal.inf.br/nfe:" +
                                        element + " --output '" + out + "' '" + in + "'");
        EXPECT_EQ(signing.status, 0) << signing.output;
        return readWholeFile(out);
    }
    std::string cancellationEvent(const std::string& key) {
        // "ID", the event type 110111, the 44 digits of the key and the sequence 01 make 54
        // characters. The same type, key and sequence stand again in the body as tpEvento, chNFe
        // and nSeqEvento, so a change to one has to be made in both places.
        const std::string id = "ID110111" + key + "01";
        // Only infEvento is signed; the Signature is its sibling inside evento and its Reference
        // repeats the id built above. Digest, signature value and certificate are left empty for
        // xmlsec1.
        return signWithXmlsec(
            "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento Id=\"" + id +
                "\"><cOrgao>15</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chNFe>" + key +
                "</chNFe><dhEvento>2026-12-18T10:00:00-03:00</dhEvento><tpEvento>110111</tpEvento>"
                "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
                "<descEvento>Cancelamento</descEvento><nProt>215260000000001</nProt>"
                "<xJust>Pedido cancelado pelo cliente antes da entrega</xJust></detEvento></infEvento>"
                "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
                "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
                "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/><Reference URI=\"#" + id +
                "\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
                "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
                "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue/></Reference>"
                "</SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo>"
                "</Signature></evento>",
            "infEvento");
    }
    // Takes the 44 digits after the "NFe" that opens the Id. An Id of any other shape gives empty
    // text, which the caller sees as a wrong length.
    static std::string keyOf(const std::string& nfe) {
        std::smatch match;
        return std::regex_search(nfe, match, std::regex("Id=\"NFe([0-9]{44})\"")) ? match[1].str() : "";
    }

    TempDir dir_;
    int files_ = 0;
    CertificateFiles trusted_;
    AuthoriserStandin standin_;
    SefazSettings settings_;
    A1Certificate certificate_;
    SefazEndpoint endpoint_;
};

TEST_F(SefazClientTest, StatusIsASoap12ExchangeWithTheClientCertificate) {
    const auto answer = sefazStatus(settings_, endpoint_, certificate_, "2", 15);
    ASSERT_TRUE(answer.answered) << answer.failure;
    EXPECT_EQ(answer.cStat, "107");
    EXPECT_EQ(answer.message, "Serviço em Operação");
    // A local time with its offset, such as 2026-12-18T10:00:00-03:00: 10 for the date, 1 for the
    // T, 8 for the time and 6 for the offset make 25. A time ending in Z or with fractions would
    // have another length.
    EXPECT_EQ(answer.receivedAt.size(), 25u) << answer.receivedAt;
    EXPECT_GT(answer.seconds, 0);

    const auto seen = standin_.requests("status");
    // Exactly one, so the client neither probes first nor sends the request twice.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["soap_namespace"], "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4");
    // Only the start of the header is held, so parameters after the charset may follow.
    // application/soap+xml is the media type of SOAP 1.2; SOAP 1.1 would be text/xml.
    EXPECT_EQ(seen[0]["content_type"].get<std::string>().rfind("application/soap+xml; charset=utf-8", 0), 0u)
        << seen[0]["content_type"];
    // The subject is what the server read from the handshake, so it shows that the client
    // presented its certificate and not merely that it had one.
    EXPECT_NE(seen[0]["client_subject"].get<std::string>().find("commonName=BOM PRECO COMERCIO LTDA"),
              std::string::npos)
        << seen[0]["client_subject"];
}

TEST_F(SefazClientTest, WithoutAnAcceptedCertificateOnEitherSideNothingIsAnswered) {
    const auto stranger = makeTestCertificate({"OUTRA EMPRESA LTDA", "99888777000166"});
    struct Case {
        const char* what;
        std::string certificatePem, keyPem;
        std::optional<std::string> caFile;
    } cases[] = {
        {"no client certificate", "", "", settings_.caFile},
        {"a client certificate the authoriser does not trust", stranger.certificatePem, stranger.privateKeyPem,
         settings_.caFile},
        // The stand-in's own CA is in no system store: the server is not trusted.
        {"the system's trust store", trusted_.made.certificatePem, trusted_.made.privateKeyPem, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SefazSettings settings = settings_;
        settings.caFile = c.caFile;
        A1Certificate certificate;
        certificate.certificatePem = c.certificatePem;
        certificate.privateKeyPem = c.keyPem;
        const auto answer = sefazStatus(settings, endpoint_, certificate, "2", 15);
        EXPECT_FALSE(answer.answered);
        EXPECT_TRUE(answer.cStat.empty());
        // The exact wording is left open here; the text only has to name SEFAZ.
        EXPECT_NE(answer.failure.find("SEFAZ"), std::string::npos) << answer.failure;
    }
    // Each connection ended in its TLS handshake: the stand-in served nothing.
    // With TLS 1.3 the client may be done before the server has refused its
    // certificate and written so, hence the wait.
    const auto failures = [&] {
        const auto seen = standin_.requests();
        return std::count_if(seen.begin(), seen.end(), [](const auto& e) { return e.contains("tls_failure"); });
    };
    // One refused handshake for each of the three rows above; a row added there raises this number
    // too.
    EXPECT_TRUE(mervana::testing::waitUntil([&] { return failures() == 3; }, std::chrono::seconds(15))) << failures();
    EXPECT_TRUE(standin_.requests("status").empty());
}

TEST_F(SefazClientTest, AnAddressThatIsNotHttpsIsNeverCalled) {
    const SefazEndpoint plain{"SVRS", "http://127.0.0.1:9/ws"};
    const auto answer = sefazStatus(settings_, plain, certificate_, "2", 15);
    EXPECT_FALSE(answer.answered);
    EXPECT_EQ(answer.failure, "O endereço do autorizador não é https: http://127.0.0.1:9/ws");
}

TEST_F(SefazClientTest, BrokenAndIncompleteAnswersAreFailures) {
    // Each step is used up by one request of the service it names: the first two status calls take
    // one each, the query takes the third, and the status call at the end finds none left.
    standin_.script({"status broken", "status no-cstat", "query broken"});
    const auto garbage = sefazStatus(settings_, endpoint_, certificate_, "2", 15);
    EXPECT_FALSE(garbage.answered);
    EXPECT_EQ(garbage.failure, "A SEFAZ devolveu uma resposta que não é XML (HTTP 200).");
    const auto incomplete = sefazStatus(settings_, endpoint_, certificate_, "2", 15);
    EXPECT_FALSE(incomplete.answered);
    EXPECT_EQ(incomplete.failure, "A resposta da SEFAZ não traz o código de situação (cStat) (HTTP 200).");
    // Forty-four digits give the key its proper length. Which key it is does not matter, as the
    // script breaks the answer.
    const auto query = sefazQueryProtocol(settings_, endpoint_, certificate_, "2", std::string(44, '1'), 15);
    EXPECT_FALSE(query.answered);
    EXPECT_TRUE(query.protocolXml.empty());
    // The next one is normal again.
    EXPECT_EQ(sefazStatus(settings_, endpoint_, certificate_, "2", 15).cStat, "107");
}

TEST_F(SefazClientTest, AnAnswerLaterThanTheTimeOutIsAFailure) {
    standin_.script({"status slow"});
    // endpoint_ was made before this change and carries no time-out; the client reads it from the
    // settings of the call, and the failure quotes the same number.
    settings_.timeoutSeconds = 2;
    const auto answer = sefazStatus(settings_, endpoint_, certificate_, "2", 15);
    EXPECT_FALSE(answer.answered);
    EXPECT_EQ(answer.failure, "A SEFAZ não respondeu em 2 segundos.");
}

TEST_F(SefazClientTest, AuthorisationQueryAndCancellationOfOneInvoice) {
    const std::string nfe = signedNFe(501);
    const std::string key = keyOf(nfe);
    ASSERT_EQ(key.size(), 44u);

    // Unknown before it is sent.
    const auto before = sefazQueryProtocol(settings_, endpoint_, certificate_, "2", key, 15);
    // answered says that the exchange gave a readable reply, not that the reply was favourable: a
    // rejection such as 217 is an answer, with its code in cStat.
    ASSERT_TRUE(before.answered) << before.failure;
    EXPECT_EQ(before.cStat, "217");
    EXPECT_EQ(before.message, "Rejeição: NF-e não consta na base de dados da SEFAZ");
    EXPECT_TRUE(before.protocol.empty());

    const auto sent = sefazAuthorise(settings_, endpoint_, certificate_, nfe, 15);
    ASSERT_TRUE(sent.answered) << sent.failure;
    EXPECT_EQ(sent.cStat, "100");  // the invoice's, not the batch's 104
    EXPECT_EQ(sent.message, "Autorizado o uso da NF-e");
    // regex_match has to cover the whole text, so the protocol is exactly fifteen digits.
    EXPECT_TRUE(std::regex_match(sent.protocol, std::regex("[0-9]{15}"))) << sent.protocol;
    // The protocol element stands alone: it declares its namespace.
    EXPECT_EQ(sent.protocolXml.rfind("<protNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">", 0), 0u)
        << sent.protocolXml;
    EXPECT_NE(sent.protocolXml.find("<chNFe>" + key + "</chNFe>"), std::string::npos);
    EXPECT_NE(sent.protocolXml.find("<nProt>" + sent.protocol + "</nProt>"), std::string::npos);
    const auto batch = standin_.requests("authorisation");
    // Read before the invoice is sent again below, which would make it two.
    ASSERT_EQ(batch.size(), 1u);
    // indSinc 1 asks for the batch to be processed at once, which is why the protocol can come in
    // the same reply and no receipt is polled.
    EXPECT_EQ(batch[0]["indSinc"], "1");
    EXPECT_EQ(batch[0]["nfe_count"], 1);
    EXPECT_EQ(batch[0]["soap_namespace"], "http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4");

    // The query now finds it, with the same protocol.
    const auto after = sefazQueryProtocol(settings_, endpoint_, certificate_, "2", key, 15);
    ASSERT_TRUE(after.answered) << after.failure;
    EXPECT_EQ(after.cStat, "100");
    EXPECT_EQ(after.protocol, sent.protocol);

    // Sent again, it is a duplicate.
    const auto again = sefazAuthorise(settings_, endpoint_, certificate_, nfe, 15);
    EXPECT_EQ(again.cStat, "204");
    EXPECT_TRUE(again.protocol.empty());

    // Cancelled once; a second cancellation is a duplicate event.
    const std::string event = cancellationEvent(key);
    // The same signed text is sent again further down. Its Id has not changed, so the second one
    // counts as the same event.
    const auto cancelled = sefazEvent(settings_, endpoint_, certificate_, event, 15);
    ASSERT_TRUE(cancelled.answered) << cancelled.failure;
    EXPECT_EQ(cancelled.cStat, "135");  // the event's, not the batch's 128
    EXPECT_TRUE(std::regex_match(cancelled.protocol, std::regex("[0-9]{15}"))) << cancelled.protocol;
    EXPECT_EQ(cancelled.protocolXml.rfind("<retEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\"", 0), 0u)
        << cancelled.protocolXml;
    EXPECT_EQ(cancelled.receivedAt.size(), 25u);
    EXPECT_EQ(standin_.requests("event").at(0)["justification"], "Pedido cancelado pelo cliente antes da entrega");
    EXPECT_EQ(sefazEvent(settings_, endpoint_, certificate_, event, 15).cStat, "573");
    // The query's own status is the invoice's situation: cancelled.
    EXPECT_EQ(sefazQueryProtocol(settings_, endpoint_, certificate_, "2", key, 15).cStat, "101");
}

TEST_F(SefazClientTest, RejectionsCarryTheInvoicesStatusAndNoProtocol) {
    standin_.script({"authorisation reject 539", "authorisation duplicate"});
    // Each invoice here has its own number, 601 to 604, so that none is a true duplicate of
    // another and the codes come from the script or from the fault put in.
    const auto rejected = sefazAuthorise(settings_, endpoint_, certificate_, signedNFe(601), 15);
    ASSERT_TRUE(rejected.answered) << rejected.failure;
    EXPECT_EQ(rejected.cStat, "539");
    EXPECT_EQ(rejected.message.rfind("Duplicidade de NF-e com diferença na Chave de Acesso", 0), 0u);
    EXPECT_TRUE(rejected.protocol.empty());

    const auto duplicate = sefazAuthorise(settings_, endpoint_, certificate_, signedNFe(602), 15);
    EXPECT_EQ(duplicate.cStat, "204");

    // A signature that no longer matches the invoice.
    std::string tampered = signedNFe(603);
    // Both words have seven letters and the result is still a well-formed invoice, so only the
    // digest of infNFe no longer fits. Without the word in the text, find would give npos and
    // replace would throw.
    tampered.replace(tampered.find("torrado"), 7, "tostado");
    const auto refused = sefazAuthorise(settings_, endpoint_, certificate_, tampered, 15);
    EXPECT_EQ(refused.cStat, "297");
    EXPECT_EQ(refused.message, "Rejeição: Assinatura difere do calculado");

    // One that is not an NFe of the layout fails the batch's schema.
    const auto schema = sefazAuthorise(settings_, endpoint_, certificate_,
                                       std::regex_replace(signedNFe(604), std::regex("<nNF>604</nNF>"), "<nNF>x</nNF>"),
                                       15);
    // The number was changed after signing, so the signature no longer fits either. The answer is
    // 225 and not 297, which shows that the schema is checked first.
    EXPECT_EQ(schema.cStat, "225");
}

}  // namespace
}  // namespace mervana::service::testing
