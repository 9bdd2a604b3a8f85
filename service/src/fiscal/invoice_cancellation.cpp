/*
 * Cancels an invoice by building an event, signing it, sending it and recording the answer. The
 * checks of reason, status, deadline, endpoint and certificate come first, so a request that fails
 * them is never sent. The write transaction opens only once an answer is in hand. Accepted or
 * refused, that answer is logged, but the note itself changes only on a registration.
 */
#include "service/src/fiscal/invoice_cancellation.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/core/api_error.hpp"
#include "service/src/core/clock.hpp"
#include "service/src/core/config.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/core/request_context.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/fiscal/a1_certificate.hpp"
#include "service/src/fiscal/emission.hpp"
#include "service/src/fiscal/fiscal_config.hpp"
#include "service/src/fiscal/nfe_building.hpp"
#include "service/src/fiscal/nfe_text.hpp"
#include "service/src/fiscal/sefaz_client.hpp"
#include "service/src/fiscal/xml_signature.hpp"

namespace mervana::service {
namespace {

constexpr char kModule[] = "Fiscal";
// Goes into both the event's Id and its tpEvento, which have to agree.
constexpr char kCancellation[] = "110111";

// Any cStat other than these two is treated as a refusal.
bool registered(const std::string& cStat) { return cStat == "135" || cStat == "155"; }

// The event as signed and the authoriser's registration, side by side.
std::string procEventOf(const std::string& signedEvent, const std::string& registration) {
    // Each part loses its own XML declaration because one may stand only at the start of a
    // document. The signed event is inserted as text, not rebuilt, since its signature covers that
    // content.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                      "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">";
    out += withoutXmlDeclaration(signedEvent);
    out += withoutXmlDeclaration(registration);
    out += "</procEventoNFe>";
    return out;
}

}  // namespace

std::string cancellationEventXml(const std::string& accessKey, const std::string& tpAmb, const std::string& protocol,
                                 const std::string& justification, const std::string& eventTime) {
    // For a 44-digit key the Id has 2 + 6 + 44 + 2 = 54 characters. The closing "01" is the
    // sequence number, matching nSeqEvento 1 below.
    const std::string id = std::string("ID") + kCancellation + accessKey + "01";
    // In the key, two digits of state and four of year and month come before the issuer's 14,
    // hence substr(6, 14); a key shorter than six characters would throw. There is no space
    // between the tags, as it would become part of the signed content.
    return "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento Id=\"" + id +
           "\"><cOrgao>" + accessKey.substr(0, 2) + "</cOrgao><tpAmb>" + tpAmb + "</tpAmb><CNPJ>" +
           accessKey.substr(6, 14) + "</CNPJ><chNFe>" + accessKey + "</chNFe><dhEvento>" + eventTime +
           "</dhEvento><tpEvento>" + kCancellation +
           "</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
           "<descEvento>Cancelamento</descEvento><nProt>" + protocol + "</nProt><xJust>" + xmlEscaped(justification) +
           "</xJust></detEvento></infEvento></evento>";
}

// A refusal by the authoriser is returned as an answer with cancelada false. The errors thrown
// here are for failed checks (404, 409, 422) and for no answer (502).
nlohmann::json cancelInvoice(RequestContext& ctx, std::int64_t noteId, const std::string& password,
                             const std::string& typed) {
    // The layout takes Latin-1 text on one line: what is sent is what is kept.
    const std::string justification = nfeText(typed, kLongestJustification);
    // Measured on what nfeText returned, not on what was typed, so the minimum holds for the text
    // that is sent.
    if (characterCount(justification) < kShortestJustification)
        throw ApiError(422, "A justificativa do cancelamento deve ter de 15 a 255 caracteres.");
    Sql sql(ctx.db);
    const auto note = sql.one("SELECT id, pedido_id, numero, serie, modelo, ambiente, status, chave_acesso, protocolo, "
                              "autorizado_em FROM notas_saida WHERE id = ?",
                              noteId);
    if (!note) throw ApiError(404, "Nota fiscal não encontrada.");
    const std::string name = "NF-e nº " + std::to_string(note->integer("numero"));
    if (note->text("status") != "AUTORIZADA")
        throw ApiError(409, "Só uma NF-e autorizada pode ser cancelada; a " + name + " está " +
                                note->text("status") + ".");
    // A time that cannot be read is refused like a late one. Exactly 24 hours still passes: a note
    // authorised at 13:30:00 can be cancelled up to 13:30:00 the next day.
    const auto authorisedAt = parseStoredTime(note->text("autorizado_em"));
    if (!authorisedAt || serviceNow() - *authorisedAt > kCancellationDeadline)
        throw ApiError(409, "O prazo de cancelamento da " + name +
                                " (24 horas após a autorização) já passou: a SEFAZ não aceita mais o cancelamento.");

    const FiscalConfig config = loadFiscalConfig(sql);
    const std::string key = note->text("chave_acesso");
    const int model = static_cast<int>(note->integer("modelo"));
    // The note's own environment, not the current setting, so a note from homologation is
    // cancelled there even after the company has moved to production.
    const std::string environment = note->text("ambiente");
    const SefazSettings settings = sefazSettingsOf(ctx.config);
    const auto endpoint = sefazEndpoint(settings, model, config.uf, environment, SefazService::Event);
    if (!endpoint)
        throw ApiError(409, "O endereço do serviço de eventos (cancelamento) do autorizador da UF " + config.uf +
                                " não está cadastrado.");
    // Stored times are UTC without a zone, so the "Z" is added to say so.
    const A1Certificate certificate = installedA1Certificate(sql, password, storedTime(serviceNow()) + "Z");

    // Kept in a variable because the very text that is sent is also stored with the registration.
    const std::string signedEvent =
        signEnveloped(cancellationEventXml(key, tpAmbOf(environment), note->text("protocolo"), justification,
                                           invoiceIssueTime(sql)),
                      "infEvento", certificate);
    const SefazAnswer answer = sefazEvent(settings, *endpoint, certificate, signedEvent, std::stoi(key.substr(0, 2)));
    // Silence counts neither as a refusal nor as a registration: nothing is written and the note
    // stays AUTORIZADA.
    if (!answer.answered) throw ApiError(502, "A SEFAZ não confirmou o cancelamento da " + name + ": " + answer.failure);

    // The code alone is not enough: the registration's XML must be there too, as it is half of the
    // document kept below.
    const bool cancelled = registered(answer.cStat) && !answer.protocolXml.empty();
    // Opened after the network call, so a slow authoriser does not hold up other writers.
    WriteTransaction tx(ctx.db);
    if (cancelled) {
        // The status is tested again because the note was read before this transaction; if another
        // request changed it meanwhile, no row is touched.
        sql.run("UPDATE notas_saida SET status = 'CANCELADA', cancelado_em = ?, cancelamento_protocolo = ?, "
                "cancelamento_motivo = ?, cancelamento_xml = ? WHERE id = ? AND status = 'AUTORIZADA'",
                storedFromAuthoriserTime(answer.receivedAt), answer.protocol, justification,
                procEventOf(signedEvent, answer.protocolXml), noteId);
    }
    logActivity(ctx, {kModule, cancelled ? "NF-e cancelada" : "Cancelamento de NF-e recusado", std::to_string(noteId),
                      name + " série " + std::to_string(note->integer("serie")) + " do pedido #" +
                          std::to_string(note->integer("pedido_id")) + ": " + answer.cStat + " - " + answer.message +
                          (cancelled ? " (justificativa: " + justification + ")" : std::string()),
                      std::nullopt});
    tx.commit();
    // The protocol is left empty on a refusal, even if the answer carried one.
    return {{"cancelada", cancelled},
            {"cStat", answer.cStat},
            {"mensagem", answer.message},
            {"protocolo", cancelled ? answer.protocol : std::string()}};
}

}  // namespace mervana::service
