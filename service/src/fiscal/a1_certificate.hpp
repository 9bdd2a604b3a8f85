#pragma once
// The company's A1 digital certificate (a PKCS#12 file protected by a
// password): opened with OpenSSL each time it is needed, with the password
// the user types for that one operation. The password is never stored nor
// logged, and the opened key lives only as long as the operation.

#include <cstdint>
#include <string>
#include <string_view>

namespace mervana::service {

class Sql;

struct A1Certificate {
    std::string subject;      // the subject's distinguished name, RFC 2253 order ("CN=...,O=...")
    std::string serial;       // the serial number, upper-case hex
    std::string validFrom;    // ISO 8601 UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::string validUntil;   // ISO 8601 UTC
    std::string cnpj;         // the 14 digits of the ICP-Brasil CNPJ, empty when absent
    std::string certificatePem;  // the certificate (client certificate in TLS)
    std::string chainPem;        // the other certificates of the file, if any
    std::string privateKeyPem;   // unencrypted, memory only: never written anywhere
    std::string certificateDerBase64;  // for the signature's KeyInfo
};

// Opens a PKCS#12 file with its password. Refuses, with an ApiError 422 whose
// detail says why in Portuguese: a file that is not PKCS#12, a wrong password,
// a file without a private key or without a certificate, a key that is not
// the certificate's, and a certificate outside its validity at `nowUtc`
// (ISO 8601 UTC).
A1Certificate openA1Certificate(std::string_view pkcs12, const std::string& password, const std::string& nowUtc);

// The installed certificate opened with the password: ApiError 409 when none
// is installed, 422 as above.
A1Certificate installedA1Certificate(Sql& sql, const std::string& password, const std::string& nowUtc);

}  // namespace mervana::service
