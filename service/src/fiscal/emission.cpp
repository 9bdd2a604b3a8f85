#include "service/src/fiscal/emission.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/core/api_error.hpp"
#include "service/src/core/clock.hpp"
#include "service/src/core/config.hpp"
#include "service/src/core/request_context.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/fiscal/a1_certificate.hpp"
#include "service/src/fiscal/fiscal_config.hpp"
#include "service/src/fiscal/fiscal_states.hpp"
#include "service/src/fiscal/nfe_building.hpp"
#include "service/src/fiscal/xml_signature.hpp"

#include <date/date.h>

#include <cmath>
#include <mutex>
#include <set>
#include <sstream>

namespace mervana::service {
namespace {

using nlohmann::json;

constexpr char kModule[] = "Fiscal";
constexpr std::int64_t kLargestNumber = 999999999;
// The status service is asked this many times; the mean of their times is
// what the screen shows.
constexpr int kStatusCalls = 3;

// Notes whose transmission is under way in this process. A PENDENTE note
// not in here is one whose exchange ended without an answer (or whose
// process ended): only those may be resolved by a protocol query. One under
// way may not, since the authoriser may not have it yet and would answer
// "unknown" for an invoice it is about to authorise.
class InFlight {
public:
    void add(std::int64_t id) {
        std::lock_guard lock(mu_);
        ids_.insert(id);
    }
    void remove(std::int64_t id) {
        std::lock_guard lock(mu_);
        ids_.erase(id);
    }
    bool has(std::int64_t id) {
        std::lock_guard lock(mu_);
        return ids_.count(id) != 0;
    }

private:
    std::mutex mu_;
    std::set<std::int64_t> ids_;
};
InFlight& inFlight() {
    static InFlight notes;
    return notes;
}
struct InFlightMark {
    std::int64_t id = 0;
    ~InFlightMark() {
        if (id) inFlight().remove(id);
    }
};

bool authorisedStatus(const std::string& cStat) { return cStat == "100" || cStat == "150"; }
bool deniedStatus(const std::string& cStat) { return cStat == "110" || cStat == "301" || cStat == "302"; }

struct Note {
    std::int64_t id = 0;
    std::int64_t orderId = 0;
    std::int64_t number = 0;
    int series = 0;
    std::string environment;
    std::string key;
    std::string xml;  // the signed NFe as sent
};

Note noteFrom(const Row& row) {
    return {row.integer("id"),          row.integer("pedido_id"),       row.integer("numero"),
            static_cast<int>(row.integer("serie")), row.text("ambiente"), row.text("chave_acesso"),
            row.text("xml")};
}

std::string noteName(const Note& note) { return "NF-e nº " + std::to_string(note.number); }

// The authorised invoice: the invoice as signed and the authoriser's
// protocol, side by side.
std::string nfeProcOf(const std::string& signedNFe, const std::string& protocolXml) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                      "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">";
    out += withoutXmlDeclaration(signedNFe);
    out += withoutXmlDeclaration(protocolXml);
    out += "</nfeProc>";
    return out;
}

// Writes what the authoriser said of a note, in one transaction. Only a
// note still PENDENTE changes (another request may have resolved it).
// Answers the status the note now has.
std::string settle(RequestContext& ctx, const Note& note, const SefazAnswer& answer, const std::string& how) {
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const auto current = sql.one("SELECT status FROM notas_saida WHERE id = ?", note.id);
    if (!current || current->text("status") != "PENDENTE") return current ? current->text("status") : "";
    std::string status;
    std::string operation;
    if (authorisedStatus(answer.cStat) && !answer.protocolXml.empty() && answer.accessKey == note.key) {
        status = "AUTORIZADA";
        operation = "NF-e autorizada";
        sql.run("UPDATE notas_saida SET status = 'AUTORIZADA', cstat = ?, mensagem = ?, protocolo = ?, xml = ?, "
                "autorizado_em = ? WHERE id = ?",
                answer.cStat, answer.message, answer.protocol, nfeProcOf(note.xml, answer.protocolXml),
                storedFromAuthoriserTime(answer.receivedAt), note.id);
        // The first invoice authorised in homologation opens production.
        if (note.environment == "HOMOLOGACAO")
            sql.run("UPDATE fiscal_config SET producao_disponivel = 1 WHERE id = 1");
    } else if (deniedStatus(answer.cStat)) {
        status = "DENEGADA";
        operation = "NF-e denegada";
        sql.run("UPDATE notas_saida SET status = 'DENEGADA', cstat = ?, mensagem = ?, protocolo = ? WHERE id = ?",
                answer.cStat, answer.message, answer.protocol, note.id);
    } else if (answer.cStat == "101" || answer.cStat == "151" || answer.cStat == "155") {
        // Cancelled elsewhere (another copy of the system, the authoriser's
        // own site) while we never heard of its authorisation.
        status = "CANCELADA";
        operation = "NF-e cancelada";
        sql.run("UPDATE notas_saida SET status = 'CANCELADA', cstat = ?, mensagem = ?, protocolo = ? WHERE id = ?",
                answer.cStat, answer.message, answer.protocol, note.id);
    } else {
        status = "REJEITADA";
        operation = "NF-e rejeitada";
        sql.run("UPDATE notas_saida SET status = 'REJEITADA', cstat = ?, mensagem = ? WHERE id = ?", answer.cStat,
                answer.message, note.id);
    }
    // A number the authoriser took (authorised or denied) is used for good:
    // the next one follows it, unless the numbering is already beyond.
    if (status != "REJEITADA") {
        const std::int64_t next = std::min(note.number + 1, kLargestNumber);
        sql.run("UPDATE fiscal_config SET proximo_numero = ? WHERE id = 1 AND proximo_numero < ? AND modelo = "
                "(SELECT modelo FROM notas_saida WHERE id = ?) AND serie = ? AND ambiente = ?",
                next, next, note.id, note.series, note.environment);
    }
    logActivity(ctx, {kModule, operation, std::to_string(note.id),
                      noteName(note) + " série " + std::to_string(note.series) + " do pedido #" +
                          std::to_string(note.orderId) + " (" + how + "): " + answer.cStat + " - " + answer.message,
                      std::nullopt});
    tx.commit();
    return status;
}

// What the protocol query says of a PENDENTE note, written down. False when
// it could not be known (no answer, or the authoriser's own trouble), and
// the note stays PENDENTE.
bool resolveByQuery(RequestContext& ctx, const Note& note, const SefazSettings& settings, const SefazEndpoint& endpoint,
                    const A1Certificate& certificate, int cUF) {
    if (inFlight().has(note.id)) return false;
    const SefazAnswer answer =
        sefazQueryProtocol(settings, endpoint, certificate, tpAmbOf(note.environment), note.key, cUF);
    if (!answer.answered) return false;
    const bool known = authorisedStatus(answer.cStat) || deniedStatus(answer.cStat) || answer.cStat == "101" ||
                       answer.cStat == "151" || answer.cStat == "155";
    // "Not in the authoriser's base": the invoice never arrived, its number is free.
    if (!known && answer.cStat != "217") return false;
    settle(ctx, note, answer, "consulta do protocolo");
    return true;
}

std::string pendingDetail(const Note& note) {
    return "A " + noteName(note) + " aguarda a confirmação da SEFAZ; tente novamente em instantes.";
}

json answerOf(const Row& note) {
    const bool authorised = note.text("status") == "AUTORIZADA";
    return {{"autorizada", authorised},       {"numero", note.integer("numero")},
            {"protocolo", note.text("protocolo")}, {"chave", note.text("chave_acesso")},
            {"cStat", note.text("cstat")},    {"mensagem", note.text("mensagem")},
            {"status", note.text("status")},  {"nota_id", note.integer("id")}};
}

json noteAnswer(Sql& sql, std::int64_t id) {
    const auto row = sql.one("SELECT id, numero, status, protocolo, chave_acesso, cstat, mensagem FROM notas_saida "
                             "WHERE id = ?",
                             id);
    if (!row) throw ApiError(404, "Nota fiscal não encontrada.");
    return answerOf(*row);
}

std::string nowUtc() { return storedTime(serviceNow()) + "Z"; }

struct Emitter {
    FiscalConfig config;
    SefazSettings settings;
    int cUF = 0;
    std::string tpAmb;
};

// The fiscal configuration of an emission: module on, a known state, and
// production only once it was opened by homologation.
Emitter emitterOf(RequestContext& ctx, Sql& sql) {
    Emitter e{loadFiscalConfig(sql), sefazSettingsOf(ctx.config), 0, ""};
    if (!e.config.enabled) throw ApiError(409, "O módulo fiscal está desligado: ligue-o na configuração fiscal.");
    e.cUF = stateCode(e.config.uf);
    if (e.cUF == 0) throw ApiError(422, "A UF do emitente (" + e.config.uf + ") não é um estado brasileiro.");
    if (e.config.environment == "PRODUCAO" && !e.config.productionAvailable)
        throw ApiError(409, "O ambiente de produção só é liberado depois de uma NF-e autorizada em homologação.");
    e.tpAmb = tpAmbOf(e.config.environment);
    return e;
}

SefazEndpoint endpointOf(const Emitter& e, SefazService service) {
    const auto endpoint = sefazEndpoint(e.settings, e.config.model, e.config.uf, e.config.environment, service);
    if (!endpoint)
        throw ApiError(409, std::string("O endereço do serviço ") + sefazServiceName(service) +
                                " do autorizador da UF " + e.config.uf + " não está cadastrado.");
    return *endpoint;
}

}  // namespace

SefazSettings sefazSettingsOf(const ServiceConfig& config) {
    SefazSettings settings;
    settings.overrideUrl = config.nfeAuthoriserUrl;
    settings.caFile = config.nfeCaFile;
    settings.timeoutSeconds = config.nfeTimeoutSeconds;
    return settings;
}

std::string tpAmbOf(const std::string& environment) { return environment == "PRODUCAO" ? "1" : "2"; }

std::string storedFromAuthoriserTime(const std::string& text) {
    std::istringstream in(text);
    date::sys_seconds at;
    in >> date::parse("%FT%T%Ez", at);
    if (in.fail()) return storedNow();
    return storedTime(at);
}

json emitOrderInvoice(RequestContext& ctx, std::int64_t orderId, const std::string& password) {
    Sql sql(ctx.db);
    if (!sql.exists("SELECT 1 FROM pedidos_venda WHERE id = ?", orderId))
        throw ApiError(404, "Pedido não encontrado.");
    const Emitter e = emitterOf(ctx, sql);
    const A1Certificate certificate = installedA1Certificate(sql, password, nowUtc());
    const SefazEndpoint authorisation = endpointOf(e, SefazService::Authorisation);

    // (a) The numbers still held by transmissions without an answer are
    // resolved first: until they are, no number after them is safe to take.
    const auto pending =
        sql.all("SELECT id, pedido_id, numero, serie, ambiente, chave_acesso, xml FROM notas_saida WHERE status = "
                "'PENDENTE' AND ambiente = ? AND modelo = ? AND serie = ? ORDER BY numero",
                e.config.environment, e.config.model, e.config.series);
    if (!pending.empty()) {
        const SefazEndpoint query = endpointOf(e, SefazService::ProtocolQuery);
        for (const auto& row : pending) {
            const Note note = noteFrom(row);
            if (!resolveByQuery(ctx, note, e.settings, query, certificate, e.cUF))
                throw ApiError(409, pendingDetail(note));
        }
    }
    // The order's own invoice may be the one just found authorised.
    if (const auto standing = sql.one("SELECT id FROM notas_saida WHERE pedido_id = ? AND status = 'AUTORIZADA'",
                                      orderId))
        return noteAnswer(sql, standing->integer("id"));

    const std::vector<std::string> blockers = invoiceBlockers(sql, orderId, e.config);
    if (!blockers.empty()) {
        std::string detail = "NF-e bloqueada:";
        for (const auto& b : blockers) detail += "\n" + b;
        throw ApiError(422, detail);
    }

    // (b) Number, invoice, signature and the PENDENTE row in one short
    // transaction: a second emission waits for it and then finds the order's
    // standing invoice, or the number used.
    Note note;
    InFlightMark mark;
    {
        WriteTransaction tx(ctx.db);
        const FiscalConfig config = loadFiscalConfig(sql);  // as it stands under the lock
        std::int64_t number = config.nextNumber;
        while (sql.exists("SELECT 1 FROM notas_saida WHERE ambiente = ? AND modelo = ? AND serie = ? AND numero = ? "
                          "AND status IN ('PENDENTE', 'AUTORIZADA', 'DENEGADA', 'CANCELADA')",
                          config.environment, config.model, config.series, number)) {
            if (++number > kLargestNumber)
                throw ApiError(409, "A numeração da série " + std::to_string(config.series) + " se esgotou.");
        }
        InvoiceDraft draft = draftInvoice(sql, orderId, config, ctx.config);
        draft.number = number;
        draft.randomCode = newInvoiceRandomCode(number);
        const BuiltInvoice built = buildInvoice(sql, draft, config);
        const std::string signedXml = signEnveloped(built.xml, "infNFe", certificate);
        const auto sale = sql.one("SELECT venda_id FROM pedidos_venda WHERE id = ?", orderId);
        note = Note{0, orderId, number, config.series, config.environment, built.accessKey, signedXml};
        note.id = sql.insert("INSERT INTO notas_saida (pedido_id, venda_id, modelo, serie, numero, ambiente, chave_acesso, "
                             "status, xml, valor, criado_em) VALUES (?, ?, ?, ?, ?, ?, ?, 'PENDENTE', ?, ?, ?)",
                             orderId, sale ? sale->optionalInteger("venda_id") : std::nullopt, config.model,
                             config.series, number, config.environment, built.accessKey, signedXml, built.totalCents,
                             storedNow());
        logActivity(ctx, {kModule, "NF-e transmitida", std::to_string(note.id),
                          noteName(note) + " série " + std::to_string(note.series) + " do pedido #" +
                              std::to_string(orderId) + " enviada à SEFAZ (" + config.environment + ")",
                          std::nullopt});
        // Marked before the commit: no other request ever sees this row
        // PENDENTE without knowing it is under way.
        inFlight().add(note.id);
        mark.id = note.id;
        tx.commit();
    }

    // (c) Sent, synchronously, with no transaction open.
    const SefazAnswer answer = sefazAuthorise(e.settings, authorisation, certificate, note.xml, e.cUF);
    if (!answer.answered) {
        throw ApiError(502, "A SEFAZ não confirmou a " + noteName(note) + ": " + answer.failure +
                                " A situação dela será consultada na próxima tentativa.");
    }
    // (d) The answer written. A duplicate means the authoriser already has
    // this invoice: its protocol is asked for.
    if (answer.cStat == "204") {
        inFlight().remove(note.id);
        mark.id = 0;
        const SefazEndpoint query = endpointOf(e, SefazService::ProtocolQuery);
        if (!resolveByQuery(ctx, note, e.settings, query, certificate, e.cUF))
            throw ApiError(502, "A SEFAZ indicou duplicidade da " + noteName(note) +
                                    ", mas a consulta do protocolo não respondeu. A situação dela será consultada na "
                                    "próxima tentativa.");
    } else {
        settle(ctx, note, answer, "autorização");
    }
    return noteAnswer(sql, note.id);
}

json testCommunication(RequestContext& ctx, const std::string& password) {
    Sql sql(ctx.db);
    Emitter e{loadFiscalConfig(sql), sefazSettingsOf(ctx.config), 0, ""};
    e.cUF = stateCode(e.config.uf);
    if (e.cUF == 0) throw ApiError(422, "A UF do emitente (" + e.config.uf + ") não é um estado brasileiro.");
    e.tpAmb = tpAmbOf(e.config.environment);
    const A1Certificate certificate = installedA1Certificate(sql, password, nowUtc());
    const SefazEndpoint endpoint = endpointOf(e, SefazService::Status);
    SefazAnswer last;
    double total = 0;
    for (int i = 0; i < kStatusCalls; ++i) {
        last = sefazStatus(e.settings, endpoint, certificate, e.tpAmb, e.cUF);
        if (!last.answered) throw ApiError(502, last.failure);
        total += last.seconds;
    }
    const double mean = std::round(total / kStatusCalls * 1000) / 1000;
    {
        WriteTransaction tx(ctx.db);
        logActivity(ctx, {kModule, "Comunicação com a SEFAZ testada", "",
                          "Autorizador " + endpoint.authoriser + " (" + e.config.environment + "): " + last.cStat +
                              " - " + last.message,
                          std::nullopt});
        tx.commit();
    }
    return {{"autorizador", endpoint.authoriser}, {"ambiente", e.config.environment}, {"cStat", last.cStat},
            {"mensagem", last.message},          {"tempo_medio", mean}};
}

}  // namespace mervana::service
