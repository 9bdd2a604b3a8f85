/*
 * Installs and removes the company's single A1 certificate, kept as row 1 of its table. Installing
 * checks the request's sizes and encoding, opens the file with the given password to prove that it
 * works, compares its CNPJ with the company's and then stores the file with its readable details.
 * Removing deletes that row. Both handlers make their change and call the activity log inside one
 * write transaction, and a thrown ApiError leaves before the commit.
 */
#include "service/src/fiscal/certificate_routes.hpp"

#include "common/base64.hpp"
#include "service/src/activity/activity_log.hpp"
#include "service/src/contacts/document_number.hpp"
#include "service/src/core/clock.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/fiscal/a1_certificate.hpp"
#include "service/src/fiscal/supplier_invoice.hpp"

namespace mervana::service {
namespace {

using nlohmann::json;

constexpr char kModule[] = "Fiscal";
// An A1 file is a few kilobytes; the screens refuse anything over 2 MiB too.
constexpr std::size_t kMostBytes = 2u << 20;
constexpr std::size_t kMostPasswordCharacters = 128;

json installCertificate(RequestContext& ctx) {
    const json& body = ctx.body();
    const std::string encoded = requiredText(body, "arquivo_base64", "o arquivo do certificado");
    // Passwords are taken exactly as typed: a blank may be part of one.
    const std::string password = requiredText(body, "senha", "a senha do certificado", false);
    if (characterCount(password) > kMostPasswordCharacters)
        throw ApiError(422, "A senha do certificado deve ter no máximo 128 caracteres.");
    std::string fileName = optionalText(body, "nome_arquivo");
    if (characterCount(fileName) > 200) throw ApiError(422, "O nome do arquivo deve ter no máximo 200 caracteres.");
    // Its Base64 is 4/3 of the file: anything longer is over the limit before decoding it.
    if (encoded.size() > (kMostBytes + 2) / 3 * 4) throw ApiError(422, "O certificado excede 2 MB.");
    const auto bytes = base64::decode(encoded);
    if (!bytes) throw ApiError(422, "O arquivo do certificado não veio em Base64 válido.");
    // Still needed after the test on the encoded length, which rounds up to a whole group: 2796204
    // characters without padding decode to 2097153 bytes, one over the limit.
    if (bytes->size() > kMostBytes) throw ApiError(422, "O certificado excede 2 MB.");

    // Opened before the write transaction begins, so a wrong password or an expired certificate is
    // refused without the database being held meanwhile. Only the subject, serial, dates and CNPJ
    // are used from the result; the private key in it goes neither to the table nor to the reply.
    const A1Certificate certificate = openA1Certificate(*bytes, password, storedTime(serviceNow()) + "Z");

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const auto company = sql.one("SELECT documento FROM empresa WHERE id = 1");
    const std::string companyCnpj = company ? documentDigits(company->text("documento")) : "";
    // The comparison needs both sides. A certificate that carries no CNPJ, or a company with no
    // document on record, skips it and the installation goes on.
    if (!certificate.cnpj.empty() && !companyCnpj.empty() && certificate.cnpj != companyCnpj)
        throw ApiError(422, "O certificado é do CNPJ " + formattedDocument(certificate.cnpj) +
                                ", que não é o CNPJ da empresa (" + formattedDocument(companyCnpj) + ").");
    // The file is kept as sent, still locked by its own password, which is
    // never stored: every operation that needs the key asks for it again.
    sql.run("INSERT INTO fiscal_certificado (id, arquivo_base64, nome_arquivo, subject, serial, valido_de, valido_ate, "
            "cnpj, instalado_em) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (id) DO UPDATE SET arquivo_base64 = excluded.arquivo_base64, nome_arquivo = excluded.nome_arquivo, "
            "subject = excluded.subject, serial = excluded.serial, valido_de = excluded.valido_de, "
            "valido_ate = excluded.valido_ate, cnpj = excluded.cnpj, instalado_em = excluded.instalado_em",
            encoded, fileName, certificate.subject, certificate.serial, certificate.validFrom, certificate.validUntil,
            certificate.cnpj, storedNow());
    // Called ahead of the commit: if writing the entry throws, the commit is not reached.
    logActivity(ctx, {kModule, "Certificado A1 instalado", certificate.serial,
                      "Certificado A1 " + certificate.subject + ", serial " + certificate.serial + ", válido até " +
                          certificate.validUntil.substr(0, 10),
                      std::nullopt});
    tx.commit();
    // A replacement answers 201 just like a first installation, as the upsert does not tell them
    // apart.
    ctx.status = 201;
    return {{"certificado_configurado", true},
            {"certificado_subject", certificate.subject},
            {"certificado_serial", certificate.serial},
            {"certificado_valido_ate", certificate.validUntil},
            {"certificado_cnpj", certificate.cnpj}};
}

json removeCertificate(RequestContext& ctx) {
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    // Read before the delete because the log entry needs the serial and subject, which are gone
    // afterwards. The transaction is already open, so the row read is the row deleted.
    const auto row = sql.one("SELECT subject, serial FROM fiscal_certificado WHERE id = 1");
    if (!row) throw ApiError(404, "Nenhum certificado A1 instalado.");
    sql.run("DELETE FROM fiscal_certificado WHERE id = 1");
    logActivity(ctx, {kModule, "Certificado A1 removido", row->text("serial"),
                      "Certificado A1 " + row->text("subject") + " removido", std::nullopt});
    tx.commit();
    return {{"certificado_configurado", false}};
}

}  // namespace

void addCertificateRoutes(Router& router) {
    router.add("POST", "/fiscal/certificado-a1", Access::administrator(), installCertificate);
    router.add("DELETE", "/fiscal/certificado-a1", Access::administrator(), removeCertificate);
}

}  // namespace mervana::service
