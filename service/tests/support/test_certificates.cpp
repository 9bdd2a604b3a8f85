/*
 * Builds self-signed RSA certificates and PKCS#12 files in memory with OpenSSL.
 * makeTestCertificate hands back PEM text and testPkcs12 parses such text again, so no OpenSSL
 * object outlives the call that made it. Output is written to memory BIOs and copied out by
 * bioText, and a step checked by need throws std::runtime_error when it fails.
 */
#include "service/tests/support/test_certificates.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace mervana::service::testing {
namespace {

void need(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied before the BIO is
// freed. The explicit size matters for PKCS#12, whose binary content may hold zero bytes.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The BIO reads straight from `pem` without copying it. The caller owns the returned key, which is
// null when the text does not parse.
EVP_PKEY* readKey(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    return PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
}

X509* readCert(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    return PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
}

}  // namespace

TestCertificate makeTestCertificate(const TestCertificateSpec& spec) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    need(key != nullptr, "key");
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    // X.509 versions count from zero: 2 means version 3, the one that may carry extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), spec.serial);
    // The offset is in seconds from now: -1 day becomes -86400. The cast comes first so that the
    // product is computed as long.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(spec.validFromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(spec.validUntilDays) * 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("BR"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("ICP-Brasil"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1, -1, 0);
    // Issuer equal to subject, together with the signature by its own key below, is what makes the
    // certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    if (!spec.cnpj.empty()) {
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
        const std::string value = "otherName:2.16.76.1.3.3;OCTETSTRING:" + spec.cnpj;
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, value.c_str());
        need(ext != nullptr, "subjectAltName");
        // X509_add_ext stores a copy, so `ext` still has to be freed here.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's size, or 0 on failure.
    need(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    TestCertificate out;
    Bio certBio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(certBio.get(), cert.get());
    out.certificatePem = bioText(certBio.get());
    Bio keyBio(BIO_new(BIO_s_mem()), BIO_free);
    // A null cipher writes the key unencrypted, which lets readKey open it without a password.
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    out.privateKeyPem = bioText(keyBio.get());
    return out;
}

std::string testPkcs12(const std::string& certificatePem, const std::string& privateKeyPem, const std::string& password,
                       bool legacy, const std::string& otherPem) {
    if (legacy) {
        // Loading a provider by hand stops OpenSSL from loading the default one by itself, so both
        // are loaded. They stay loaded for the rest of the process.
        static std::once_flag once;
        std::call_once(once, [] {
            OSSL_PROVIDER_load(nullptr, "legacy");
            OSSL_PROVIDER_load(nullptr, "default");
        });
    }
    // PKCS12_create leaves out a null key or certificate. Given both, it fails unless they match,
    // and need then throws; a mismatched certificate has to come in through otherPem.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(privateKeyPem.empty() ? nullptr : readKey(privateKeyPem),
                                                            EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(certificatePem.empty() ? nullptr : readCert(certificatePem),
                                                     X509_free);
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(
        sk_X509_new_null(), [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
    // The stack takes ownership of the parsed certificate, and sk_X509_pop_free releases it with
    // the stack.
    if (!otherPem.empty()) sk_X509_push(chain.get(), readCert(otherPem));
    // Zero lets OpenSSL choose its default encryption.
    const int keyNid = legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : 0;
    const int certNid = legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : 0;
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
        PKCS12_create(password.c_str(), "A1 de teste", key.get(), cert.get(), chain.get(), keyNid, certNid, 0, 0, 0),
        PKCS12_free);
    need(p12 != nullptr, "pkcs12");
    Bio out(BIO_new(BIO_s_mem()), BIO_free);
    i2d_PKCS12_bio(out.get(), p12.get());
    return bioText(out.get());
}

}  // namespace mervana::service::testing
