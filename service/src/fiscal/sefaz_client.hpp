#pragma once
// Talks to the state authoriser's web services (SOAP 1.2 over TLS, the
// company's certificate as client certificate): status, synchronous
// authorisation of one invoice, protocol query and events. Addresses come
// from the authorisers' table kept as data (see authorisers.hpp), or from
// the override setting.

#include <optional>
#include <string>

namespace mervana::service {

struct A1Certificate;

struct SefazEndpoint {
    std::string authoriser;   // "SVRS", "SP", ... or "local" for an override
    std::string url;
};

struct SefazAnswer {
    bool answered = false;     // a well-formed answer came back
    std::string failure;       // when not: what went wrong, in Portuguese (time-out, TLS, broken answer)
    std::string cStat;         // the answer's status (of the protocol when there is one)
    std::string message;       // its xMotivo
    std::string protocol;      // nProt, when authorised or registered
    std::string protocolXml;   // the whole protNFe / retEvento element, to be kept with the invoice
    std::string receivedAt;    // dhRecbto
    double seconds = 0;        // how long the exchange took
};

enum class SefazService { Status, Authorisation, ProtocolQuery, Event };

struct SefazSettings {
    std::optional<std::string> overrideUrl;  // every service at this address (tests, contingency)
    std::optional<std::string> caFile;       // trust anchors for the authoriser's TLS certificate
    long timeoutSeconds = 30;
};

// Where `service` of the authoriser serving (model, uf, environment) is;
// nullopt when the table has no such address.
std::optional<SefazEndpoint> sefazEndpoint(const SefazSettings& settings, int model, const std::string& uf,
                                           const std::string& environment, SefazService service);

// Each call builds the SOAP envelope, sends it, and reads the answer.
// tpAmb: "1" production, "2" homologation; cUF: the IBGE state code.
SefazAnswer sefazStatus(const SefazSettings&, const SefazEndpoint&, const A1Certificate&, const std::string& tpAmb,
                        int cUF);
SefazAnswer sefazAuthorise(const SefazSettings&, const SefazEndpoint&, const A1Certificate&, const std::string& signedNFe,
                           int cUF);
SefazAnswer sefazQueryProtocol(const SefazSettings&, const SefazEndpoint&, const A1Certificate&, const std::string& tpAmb,
                               const std::string& accessKey, int cUF);
SefazAnswer sefazEvent(const SefazSettings&, const SefazEndpoint&, const A1Certificate&, const std::string& signedEvent,
                       int cUF);

}  // namespace mervana::service
