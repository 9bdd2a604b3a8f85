/*
 * Finds the addresses where a consumer looks up an NFC-e and writes the text of its QR code.
 * Addresses come from a fixed table of states, or from the configured authoriser when one is set,
 * in which case the state is not looked at. nfceQrCode takes the chosen address as plain text and
 * appends the parameters and their hash.
 */
#include "service/src/fiscal/nfce_qrcode.hpp"

#include "service/src/core/config.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <string_view>

namespace mervana::service {
namespace {

struct StateAddresses {
    std::string_view uf;
    NfceQrAddress homologation, production;
};

// Only the states whose addresses are known for certain; any other state's
// NFC-e is blocked until its addresses are added here.
const std::array<StateAddresses, 3>& table() {
    static const std::array<StateAddresses, 3> rows{{
        {"SP",
         {"https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode", "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta"},
         {"https://www.nfce.fazenda.sp.gov.br/qrcode", "https://www.nfce.fazenda.sp.gov.br/consulta"}},
        {"PR",
         {"http://www.fazenda.pr.gov.br/nfce/qrcode", "http://www.fazenda.pr.gov.br/nfce/consulta"},
         {"http://www.fazenda.pr.gov.br/nfce/qrcode", "http://www.fazenda.pr.gov.br/nfce/consulta"}},
        {"RS",
         {"https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx", "http://www.sefaz.rs.gov.br/nfce/consulta"},
         {"https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx", "http://www.sefaz.rs.gov.br/nfce/consulta"}},
    }};
    return rows;
}

std::string sha1Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
    std::string out;
    // Two hex digits and the terminating null; the 20 bytes of a SHA-1 digest give 40 upper-case
    // characters.
    char pair[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", digest[i]);
        out += pair;
    }
    return out;
}

}  // namespace

std::optional<NfceQrAddress> nfceQrAddress(const std::string& uf, const std::string& environment) {
    for (const auto& row : table())
        if (row.uf == uf) return environment == "PRODUCAO" ? row.production : row.homologation;
    return std::nullopt;
}

std::optional<NfceQrAddress> nfceQrAddress(const ServiceConfig& service, const std::string& uf,
                                           const std::string& environment) {
    if (service.nfeAuthoriserUrl)
        return NfceQrAddress{*service.nfeAuthoriserUrl + "/nfce/qrcode", *service.nfeAuthoriserUrl + "/nfce/consulta"};
    return nfceQrAddress(uf, environment);
}

std::string nfceQrCode(const std::string& address, const std::string& accessKey, const std::string& tpAmb,
                       const std::string& cscId, const std::string& csc) {
    // "000001" becomes "1"; an id that is empty or made of zeros alone becomes "0".
    std::size_t first = cscId.find_first_not_of('0');
    const std::string token = first == std::string::npos ? "0" : cscId.substr(first);
    const std::string parameters = accessKey + "|2|" + tpAmb + "|" + token;
    // The CSC enters the hash but is not itself written in the address, so reading the code does
    // not reveal it.
    return address + "?p=" + parameters + "|" + sha1Hex(parameters + csc);
}

}  // namespace mervana::service
