#pragma once
// Talks to the state authoriser's web services (SOAP 1.2 over TLS, the
// company's certificate as client certificate): status, synchronous
// authorisation of one invoice, protocol query and events. Addresses come
// from the authorisers' table kept as data (see authorisers.hpp), or from
// the override setting. Only https addresses are ever called, the
// authoriser's certificate is always verified, and no proxy from the
// environment is used.

#include <optional>
#include <string>
#include <string_view>

namespace mervana::service {

struct A1Certificate;

struct SefazEndpoint {
    std::string authoriser;   // "SVRS", "SP", ... (the table's, also under an override); "local" when the table has none
    std::string url;
};

struct SefazAnswer {
    bool answered = false;     // a well-formed answer came back
    std::string failure;       // when not: what went wrong, in Portuguese (time-out, TLS, broken answer)
    // The answer's status. An authorisation or an event answers a batch's
    // status ("Lote processado") around the one of the invoice or event: the
    // latter is read. A protocol query's own status is the invoice's
    // situation (100 authorised, 101 cancelled, 217 unknown) and stands.
    std::string cStat;
    std::string message;       // its xMotivo
    std::string protocol;      // nProt, when authorised or registered
    std::string accessKey;     // chNFe of the protocol or event, when there is one
    std::string protocolXml;   // the whole protNFe / retEvento element, standalone, to be kept with the invoice
    std::string receivedAt;    // dhRecbto (dhRegEvento of an event)
    double seconds = 0;        // how long the exchange took
};

enum class SefazService { Status, Authorisation, ProtocolQuery, Event };

// The web service's name ("NFeAutorizacao4"), as the table and the SOAP
// namespace name it.
const char* sefazServiceName(SefazService service);

struct SefazSettings {
    std::optional<std::string> overrideUrl;  // every service at this address (tests, contingency)
    std::optional<std::string> caFile;       // trust anchors for the authoriser's TLS certificate
    long timeoutSeconds = 30;  // the whole exchange
};

// Where `service` of the authoriser serving (model, uf, environment) is;
// nullopt when the table has no such address.
std::optional<SefazEndpoint> sefazEndpoint(const SefazSettings& settings, int model, const std::string& uf,
                                           const std::string& environment, SefazService service);

// Each call builds the SOAP envelope, sends it, and reads the answer.
// tpAmb: "1" production, "2" homologation; cUF: the IBGE state code.
// sefazAuthorise sends one signed NFe, synchronously, in a batch of its own;
// sefazEvent one signed <evento> in a batch of its own.
SefazAnswer sefazStatus(const SefazSettings&, const SefazEndpoint&, const A1Certificate&, const std::string& tpAmb,
                        int cUF);
SefazAnswer sefazAuthorise(const SefazSettings&, const SefazEndpoint&, const A1Certificate&, const std::string& signedNFe,
                           int cUF);
SefazAnswer sefazQueryProtocol(const SefazSettings&, const SefazEndpoint&, const A1Certificate&, const std::string& tpAmb,
                               const std::string& accessKey, int cUF);
SefazAnswer sefazEvent(const SefazSettings&, const SefazEndpoint&, const A1Certificate&, const std::string& signedEvent,
                       int cUF);

// A signed document's text without its XML declaration (nor byte-order
// mark), to be placed inside another element; the rest is kept byte for
// byte, so its signature still verifies.
std::string_view withoutXmlDeclaration(std::string_view xml);

}  // namespace mervana::service
