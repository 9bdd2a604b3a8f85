// The company's A1 certificate: opening a PKCS#12 file (and each reason to
// refuse one), and installing and removing it through the service.

#include "common/base64.hpp"
#include "service/src/core/api_error.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/fiscal/a1_certificate.hpp"
#include "service/tests/support/service_fixture.hpp"
#include "service/tests/support/test_certificates.hpp"

#include <gtest/gtest.h>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

// The demo company's CNPJ, 12.345.678/0001-90.
constexpr char kCompanyCnpj[] = "12345678000190";
// The SQL checks further down search for the opening characters of this password with the pattern
// '%s3nh@%', and one refusal case spells it in capitals. Change those together with it, or the
// searches would find nothing whatever was stored.
constexpr char kPassword[] = "s3nh@ do A1";
constexpr char kNow[] = "2026-12-18T12:00:00Z";

// Keys are slow to make: one holder and one stranger serve every case.
const TestCertificate& holder() {
    // The number 4242 comes back as the serial "1092", since 4242 is 0x1092. The function-local
    // static is built on the first call and shared from then on, so the certificate and its
    // private key stay a matching pair across the cases.
    static const TestCertificate made = makeTestCertificate({"BOM PRECO COMERCIO LTDA", kCompanyCnpj, -30, 365, 4242});
    return made;
}
const TestCertificate& stranger() {
    // It differs from the holder in CNPJ as well as in key, so it can serve both as a certificate
    // that the holder's key does not fit and as another company's valid certificate.
    static const TestCertificate made = makeTestCertificate({"OUTRA EMPRESA LTDA", "11222333000181", -30, 365, 77});
    return made;
}
// Valid from yesterday to tomorrow: the cases move "now" out of that span.
const TestCertificate& dated() {
    static const TestCertificate made = makeTestCertificate({"BOM PRECO COMERCIO LTDA", kCompanyCnpj, -1, 1, 9});
    return made;
}

// Gives the real current moment in the form of kNow, adding the closing Z. The validity case needs
// it because the dated certificate's span lies around the day of the run.
std::string nowUtc() { return storedTime(std::chrono::system_clock::now()) + "Z"; }

// Turns the outcome into text that can be compared: the message of the ApiError, or "(aberto)"
// when the file opens. A file accepted by mistake therefore fails the caller's comparison instead
// of passing unnoticed. An exception of another type is not caught here and fails the test.
std::string refusal(std::string_view file, const std::string& password, const std::string& now = kNow) {
    try {
        openA1Certificate(file, password, now);
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 422);
        return e.what();
    }
    return "(aberto)";
}

TEST(A1Certificate, AValidFileOpensWithItsHoldersData) {
    // Both encryption forms of the file must yield the same data, so every expectation runs once
    // for each; the trace tells which form failed.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy encryption" : "current encryption");
        const auto file = testPkcs12(holder().certificatePem, holder().privateKeyPem, kPassword, legacy);
        const A1Certificate c = openA1Certificate(file, kPassword, kNow);
        EXPECT_EQ(c.subject, "CN=BOM PRECO COMERCIO LTDA,O=ICP-Brasil,C=BR");
        EXPECT_EQ(c.serial, "1092");  // 4242 in hex
        EXPECT_EQ(c.cnpj, kCompanyCnpj);
        EXPECT_EQ(c.certificatePem, holder().certificatePem);
        // This is the header of an unencrypted PKCS#8 key. The encrypted form reads "BEGIN
        // ENCRYPTED PRIVATE KEY" and would not match.
        EXPECT_NE(c.privateKeyPem.find("BEGIN PRIVATE KEY"), std::string::npos);
        // Twenty characters is the length of a time such as 2026-12-18T12:00:00Z. With that fixed
        // width, comparing the two texts also compares the moments.
        EXPECT_EQ(c.validFrom.size(), 20u);
        EXPECT_LT(c.validFrom, c.validUntil);
        // KeyInfo carries the certificate's DER: the PEM's body is the same Base64.
        std::string body;
        // The line "-----BEGIN CERTIFICATE-----" has 27 characters, so 28 skips it and its
        // newline. The loop stops at the first dash, which opens the END line and cannot occur in
        // standard Base64.
        for (const char ch : holder().certificatePem.substr(28)) {
            if (ch == '-') break;
            if (ch != '\n') body += ch;
        }
        EXPECT_EQ(c.certificateDerBase64, body);
    }
}

TEST(A1Certificate, TheCnpjFallsBackToTheDigitsAfterAColonInTheName) {
    // The CNPJ argument is empty, leaving the fourteen digits after the colon as the only source.
    static const TestCertificate named = makeTestCertificate({"BOM PRECO COMERCIO LTDA:12345678000190", "", -1, 30, 5});
    const auto file = testPkcs12(named.certificatePem, named.privateKeyPem, kPassword);
    EXPECT_EQ(openA1Certificate(file, kPassword, kNow).cnpj, kCompanyCnpj);
    // Thirteen digits are no CNPJ.
    static const TestCertificate shortName = makeTestCertificate({"LOJA:1234567800019", "", -1, 30, 6});
    // An unusable number is not a refusal: the file still opens, with an empty CNPJ.
    EXPECT_EQ(openA1Certificate(testPkcs12(shortName.certificatePem, shortName.privateKeyPem, kPassword), kPassword, kNow).cnpj,
              "");
}

TEST(A1Certificate, EachFaultOfAFileIsRefusedWithItsReason) {
    const auto& h = holder();
    const std::string good = testPkcs12(h.certificatePem, h.privateKeyPem, kPassword);
    // The cases about missing or mismatched contents use the right password, so the password
    // cannot be the reason for the refusal. The last one passes no main certificate, only the
    // holder's key and the stranger's certificate as an extra, which puts two parts that do not
    // belong together into one file.
    const struct {
        const char* name;
        std::string file;
        std::string password;
        std::string detail;
    } cases[] = {
        {"not PKCS#12", "isto não é um certificado", kPassword,
         "O arquivo enviado não é um certificado A1 (PKCS#12, .pfx ou .p12)."},
        {"a PEM certificate", h.certificatePem, kPassword,
         "O arquivo enviado não é um certificado A1 (PKCS#12, .pfx ou .p12)."},
        {"cut short", good.substr(0, good.size() / 2), kPassword,
         "O arquivo enviado não é um certificado A1 (PKCS#12, .pfx ou .p12)."},
        {"wrong password", good, "outra senha", "Senha do certificado incorreta."},
        {"password of another case", good, "S3NH@ DO A1", "Senha do certificado incorreta."},
        {"without private key", testPkcs12(h.certificatePem, "", kPassword), kPassword,
         "O arquivo não traz a chave privada do certificado; exporte o A1 com a chave privada."},
        {"without certificate", testPkcs12("", h.privateKeyPem, kPassword), kPassword,
         "O arquivo não traz o certificado digital, só a chave privada."},
        {"key of another certificate", testPkcs12("", h.privateKeyPem, kPassword, false, stranger().certificatePem),
         kPassword, "A chave privada do arquivo não corresponde ao certificado."},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.file, c.password), c.detail) << c.name;
}

TEST(A1Certificate, ACertificateOutsideItsValidityIsRefused) {
    const auto file = testPkcs12(dated().certificatePem, dated().privateKeyPem, kPassword);
    // The end date depends on when the certificate was made, so it is read from a successful
    // opening rather than written out.
    const std::string until = openA1Certificate(file, kPassword, nowUtc()).validUntil;
    // The message shows the day first: 2026-12-19T12:00:00Z gives "19", "12" and "2026", joined as
    // 19/12/2026.
    const std::string day = until.substr(8, 2) + "/" + until.substr(5, 2) + "/" + until.substr(0, 4);
    EXPECT_EQ(refusal(file, kPassword, "2999-01-01T00:00:00Z"),
              "O certificado venceu em " + day + "; instale um certificado válido.");
    const std::string from = openA1Certificate(file, kPassword, nowUtc()).validFrom;
    EXPECT_EQ(refusal(file, kPassword, "2000-01-01T00:00:00Z"),
              "O certificado só é válido a partir de " + from.substr(8, 2) + "/" + from.substr(5, 2) + "/" +
                  from.substr(0, 4) + ".");
}

class CertificateRoutes : public ServiceTest {
protected:
    // Sends the raw bytes as Base64 and hands back the answer unchecked, so the same helper serves
    // accepted and refused installs.
    Answer install(const std::string& file, const std::string& password = kPassword,
                   const std::string& user = "admin") const {
        return call("POST", "/fiscal/certificado-a1", token(user),
                    {{"arquivo_base64", base64::encode(file)}, {"senha", password}, {"nome_arquivo", "empresa.pfx"}});
    }
};

TEST_F(CertificateRoutes, InstallingKeepsTheFileAndItsDataButNeverThePassword) {
    const auto file = testPkcs12(holder().certificatePem, holder().privateKeyPem, kPassword);
    const auto answer = install(file);
    ASSERT_EQ(answer.status, 201) << answer.text;

    const auto config = call("GET", "/fiscal/config", token("admin"));
    ASSERT_EQ(config.status, 200) << config.text;
    EXPECT_EQ(config.body["certificado_configurado"], true);
    EXPECT_EQ(config.body["certificado_subject"], "CN=BOM PRECO COMERCIO LTDA,O=ICP-Brasil,C=BR");
    EXPECT_EQ(config.body["certificado_serial"], "1092");
    EXPECT_EQ(config.body["certificado_cnpj"], kCompanyCnpj);
    EXPECT_EQ(config.body["certificado_valido_ate"].get<std::string>().size(), 20u);

    EXPECT_EQ(text("SELECT arquivo_base64 FROM fiscal_certificado"), base64::encode(file));
    EXPECT_EQ(text("SELECT nome_arquivo FROM fiscal_certificado"), "empresa.pfx");
    // Joining the three columns lets one LIKE look for the password in all of them.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM fiscal_certificado WHERE arquivo_base64 || subject || nome_arquivo LIKE "
                      "'%s3nh@%'"),
              0);
    // Counted before the second install below, which could add activity of its own.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE operacao = 'Certificado A1 instalado'"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE descricao LIKE '%s3nh@%'"), 0);

    // Replacing it keeps one.
    ASSERT_EQ(install(file).status, 201);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM fiscal_certificado"), 1);
}

TEST_F(CertificateRoutes, RefusalsLeaveNothingInstalled) {
    const auto& h = holder();
    // Every request is sent while this array is being filled, before the loop checks any answer.
    // The oversized file is 2,097,153 bytes of 'x', no PKCS#12 at all, yet the size is the reason
    // expected. "AAAA" is valid Base64, which leaves the empty password as the fault. An empty
    // detail means that only the status is compared.
    const struct {
        const char* name;
        Answer answer;
        int status;
        std::string detail;
    } cases[] = {
        {"wrong password", install(testPkcs12(h.certificatePem, h.privateKeyPem, kPassword), "errada"), 422,
         "Senha do certificado incorreta."},
        {"another company's certificate",
         install(testPkcs12(stranger().certificatePem, stranger().privateKeyPem, kPassword)), 422,
         "O certificado é do CNPJ 11.222.333/0001-81, que não é o CNPJ da empresa (12.345.678/0001-90)."},
        {"one byte over 2 MiB", install(std::string((2u << 20) + 1, 'x')), 422, "O certificado excede 2 MB."},
        {"not Base64",
         call("POST", "/fiscal/certificado-a1", token("admin"), {{"arquivo_base64", "não é base64"}, {"senha", "x"}}), 422,
         "O arquivo do certificado não veio em Base64 válido."},
        {"no password",
         call("POST", "/fiscal/certificado-a1", token("admin"), {{"arquivo_base64", "AAAA"}, {"senha", ""}}), 422,
         "Informe a senha do certificado."},
        {"not the administrator", install(testPkcs12(h.certificatePem, h.privateKeyPem, kPassword), kPassword, "gerente"),
         403, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.answer.status, c.status) << c.name << ": " << c.answer.text;
        if (!c.detail.empty()) EXPECT_EQ(c.answer.body.value("detail", ""), c.detail) << c.name;
    }
    // One count after all six requests covers them together.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM fiscal_certificado"), 0);
}

TEST_F(CertificateRoutes, ACertificateWithoutCnpjIsTakenAndOneIsRemovedOnce) {
    // Neither the CNPJ argument nor the name offers a number, so there is nothing to compare with
    // the company's; the stranger's certificate, which has a different one, is refused.
    static const TestCertificate plain = makeTestCertificate({"JOAO DA SILVA", "", -1, 30, 12});
    ASSERT_EQ(install(testPkcs12(plain.certificatePem, plain.privateKeyPem, kPassword)).status, 201);
    EXPECT_EQ(text("SELECT cnpj FROM fiscal_certificado"), "");

    // Tried while a certificate is installed, so the 403 comes from the user's role. The
    // administrator's success right after shows that the refused call removed nothing.
    EXPECT_EQ(call("DELETE", "/fiscal/certificado-a1", token("gerente")).status, 403);
    const auto removed = call("DELETE", "/fiscal/certificado-a1", token("admin"));
    EXPECT_EQ(removed.status, 200) << removed.text;
    EXPECT_EQ(call("GET", "/fiscal/config", token("admin")).body["certificado_configurado"], false);
    const auto again = call("DELETE", "/fiscal/certificado-a1", token("admin"));
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body.value("detail", ""), "Nenhum certificado A1 instalado.");
    // Three removals were requested, but only the one that succeeded may be logged.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE operacao = 'Certificado A1 removido'"), 1);
}

}  // namespace
}  // namespace mervana::service::testing
