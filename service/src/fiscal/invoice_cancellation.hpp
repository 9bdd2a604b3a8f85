#pragma once
// Cancelling an authorised invoice: the cancellation event (110111) with the
// user's reason, signed with the company's certificate and registered by the
// authoriser's event service within the authorisers' deadline.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace mervana::service {

class RequestContext;

// The authorisers take a cancellation up to 24 hours after the
// authorisation (later ones are refused as untimely).
inline constexpr std::chrono::hours kCancellationDeadline{24};

// The reason's bounds, in characters, as the event's layout takes it.
inline constexpr std::size_t kShortestJustification = 15;
inline constexpr std::size_t kLongestJustification = 255;

// The unsigned <evento> of a cancellation. cOrgao and the CNPJ come from
// the key (its state and issuer).
std::string cancellationEventXml(const std::string& accessKey, const std::string& tpAmb, const std::string& protocol,
                                 const std::string& justification, const std::string& eventTime);

// POST /fiscal/notas/{id}/cancelar: {cancelada, cStat, mensagem, protocolo}.
nlohmann::json cancelInvoice(RequestContext& ctx, std::int64_t noteId, const std::string& password,
                             const std::string& justification);

}  // namespace mervana::service
