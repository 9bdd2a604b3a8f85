#pragma once
// Issuing an order's invoice: the number taken, the invoice built, signed and
// kept as PENDENTE before it goes out, sent synchronously to the authoriser,
// and its answer written. A transmission whose answer never came stays
// PENDENTE and holds its number until a protocol query says whether the
// authoriser took it, so one order never gets two authorised invoices.

#include "service/src/fiscal/sefaz_client.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace mervana::service {

class RequestContext;
class Sql;
struct ServiceConfig;
struct FiscalConfig;

// The client's settings from the service's.
SefazSettings sefazSettingsOf(const ServiceConfig& config);
// "1" production, "2" homologation.
std::string tpAmbOf(const std::string& environment);
// A time as an authoriser writes it ("2026-12-18T10:30:00-03:00") as stored
// (UTC, "2026-12-18T13:30:00"); now when it cannot be read.
std::string storedFromAuthoriserTime(const std::string& text);

// POST /fiscal/pedidos/{id}/emitir: {autorizada, numero, protocolo, chave,
// cStat, mensagem}. A rejection is an answer (autorizada false); no answer
// from the authoriser is a 502, and a number still unresolved a 409.
nlohmann::json emitOrderInvoice(RequestContext& ctx, std::int64_t orderId, const std::string& password);

// POST /fiscal/testar-comunicacao: the status service of the emitter's
// authoriser and environment, asked a few times.
nlohmann::json testCommunication(RequestContext& ctx, const std::string& password);

}  // namespace mervana::service
