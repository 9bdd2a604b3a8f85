#pragma once
// The NFC-e's QR code (version 2, normal emission): each state's address
// for the consumer's lookup, and the code's text signed with the company's
// security code (CSC).

#include <optional>
#include <string>

namespace mervana::service {

struct ServiceConfig;

struct NfceQrAddress {
    std::string qrCode;  // the address the QR code opens
    std::string lookup;  // urlChave: where the key is looked up by hand
};

// The state's addresses in an environment ("HOMOLOGACAO", "PRODUCAO");
// nullopt for a state whose addresses are not registered here.
std::optional<NfceQrAddress> nfceQrAddress(const std::string& uf, const std::string& environment);

// The same, unless the service's authoriser override is set: then every
// state's addresses are under it ("/nfce/qrcode", "/nfce/consulta"), as its
// web services are, so that nothing printed in a test names a real authoriser.
std::optional<NfceQrAddress> nfceQrAddress(const ServiceConfig& service, const std::string& uf,
                                           const std::string& environment);

// "<address>?p=<key>|2|<tpAmb>|<CSC id without leading zeros>|<hash>", the
// hash being the SHA-1, in hex, of the text after "p=" followed by the CSC.
std::string nfceQrCode(const std::string& address, const std::string& accessKey, const std::string& tpAmb,
                       const std::string& cscId, const std::string& csc);

}  // namespace mervana::service
