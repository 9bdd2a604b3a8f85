#pragma once
// Certificates made by the tests with OpenSSL, as a certifying authority
// would issue an A1: an RSA key and a self-signed certificate with the
// holder's name and, when given, the company's CNPJ where ICP-Brasil puts it
// (subjectAltName otherName 2.16.76.1.3.3), exported as a PKCS#12 file.

#include <string>

namespace mervana::service::testing {

struct TestCertificateSpec {
    std::string commonName = "BOM PRECO COMERCIO DE ALIMENTOS LTDA";
    std::string cnpj;           // in the subjectAltName when not empty
    int validFromDays = -1;     // from now; negative is in the past
    int validUntilDays = 365;
    long serial = 4242;
};

struct TestCertificate {
    std::string certificatePem;
    std::string privateKeyPem;
};

// A fresh 2048-bit RSA key and its self-signed certificate.
TestCertificate makeTestCertificate(const TestCertificateSpec& spec = {});

// A PKCS#12 file of the certificate and the key (either may be empty to
// leave it out), protected by `password`. `legacy` encrypts it as older
// tools did (RC2 and 3DES with SHA-1), which OpenSSL 3 reads only through
// its legacy provider. `otherPem` is carried as a chain certificate, not
// paired with the key (a key and a certificate that do not fit go that way).
std::string testPkcs12(const std::string& certificatePem, const std::string& privateKeyPem, const std::string& password,
                       bool legacy = false, const std::string& otherPem = {});

}  // namespace mervana::service::testing
