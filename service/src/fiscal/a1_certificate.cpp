/*
 * Opens a password-protected PKCS#12 container with OpenSSL and turns its contents into plain
 * strings: names, dates, CNPJ, PEM and Base64 text. openA1Certificate checks the container, the
 * password, the key, the certificate, their pairing and the validity in that order, and a failed
 * check leaves through refuse as an ApiError 422. installedA1Certificate feeds the stored Base64
 * row through the same path. The small deleters give the OpenSSL objects an owner, so a refusal
 * thrown midway still releases them. The provider pointers are shared by the whole process and
 * have to be loaded before the first parse.
 */
#include "service/src/fiscal/a1_certificate.hpp"

#include "common/base64.hpp"
#include "service/src/core/api_error.hpp"
#include "service/src/db/sql.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

namespace mervana::service {
namespace {

// ICP-Brasil puts the holder company's CNPJ in an otherName of the
// subjectAltName under this OID.
constexpr char kCnpjOid[] = "2.16.76.1.3.3";

struct FreeBio {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct FreeP12 {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct FreeKey {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeX509 {
    void operator()(X509* x) const { X509_free(x); }
};
// Frees the certificates in the stack as well as the stack itself; sk_X509_free alone would
// release only the container.
struct FreeStack {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct FreeNames {
    void operator()(GENERAL_NAMES* n) const { GENERAL_NAMES_free(n); }
};
struct FreeBn {
    void operator()(BIGNUM* b) const { BN_free(b); }
};

// Certificates sold years ago still protect their files with RC2 and 3DES,
// which OpenSSL 3 keeps in its legacy provider. Loading any provider by hand
// stops the default one from loading by itself, so both are loaded.
// They stay loaded for the life of the process, held here so that the leak
// checker sees them in use rather than lost.
OSSL_PROVIDER* legacyProvider = nullptr;
OSSL_PROVIDER* defaultProvider = nullptr;

// call_once makes requests that arrive together wait until both loads have run, so none of them
// starts parsing with only one provider in place.
void loadProviders() {
    static std::once_flag once;
    std::call_once(once, [] {
        legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
        defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    });
}

// Empties this thread's OpenSSL error queue before throwing, so what a failed parse left there is
// not taken for the error of a later call. Being noreturn, it lets callers use the checked pointer
// on the next line without an else.
[[noreturn]] void refuse(const std::string& detail) {
    ERR_clear_error();
    throw ApiError(422, detail);
}

// The data pointer leads into the BIO's own buffer, which dies with the BIO, so the text is copied
// out here. A BIO with nothing written gives an empty string.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string certificatePem(X509* cert) {
    std::unique_ptr<BIO, FreeBio> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    return bioText(bio.get());
}

std::string keyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, FreeBio> bio(BIO_new(BIO_s_mem()));
    // The null cipher and null password arguments make this PEM unencrypted, so the returned
    // string is the bare private key.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio.get());
}

// RFC 2253 order, with accented letters kept as UTF-8 instead of escaped.
std::string subjectOf(X509* cert) {
    std::unique_ptr<BIO, FreeBio> bio(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    return bioText(bio.get());
}

// BN_bn2hex writes whole bytes, so a serial of 10 comes out as "0A", not "A". The hex text is
// allocated by OpenSSL and has to go back through OPENSSL_free once copied.
std::string serialOf(X509* cert) {
    std::unique_ptr<BIGNUM, FreeBn> bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
    if (!bn) return "";
    char* hex = BN_bn2hex(bn.get());
    std::string out = hex ? hex : "";
    OPENSSL_free(hex);
    return out;
}

// std::tm counts years from 1900 and months from 0, hence the additions: tm_year 125 with tm_mon 0
// prints as "2025-01". ASN1_TIME_to_tm yields GMT, which is what the Z states. A missing or
// unreadable time gives an empty string.
std::string isoTime(const ASN1_TIME* time) {
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::string digitsOnly(std::string_view text) {
    std::string out;
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c))) out += c;
    return out;
}

// The first run of exactly 14 digits after a ":" ("EMPRESA LTDA:12345678000190").
std::string cnpjAfterColon(const std::string& text) {
    // In "A:12:12345678000190" the first colon is followed by only 2 digits, so the search moves
    // on to the second. A run of 15 digits is passed over too, rather than cut to 14.
    for (auto colon = text.find(':'); colon != std::string::npos; colon = text.find(':', colon + 1)) {
        std::size_t end = colon + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end - colon - 1 == 14) return text.substr(colon + 1, 14);
    }
    return "";
}

std::string commonName(X509* cert) {
    X509_NAME* name = X509_get_subject_name(cert);
    // Starting at -1 searches from the first entry, so a subject with several common names gives
    // the first of them.
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at < 0) return "";
    unsigned char* utf8 = nullptr;
    // Converts whichever ASN.1 string type the name uses into a newly allocated UTF-8 buffer,
    // freed below. A negative size means the conversion failed and there is no buffer to free.
    const int size = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    if (size < 0) return "";
    std::string out(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(size));
    OPENSSL_free(utf8);
    return out;
}

// The otherName extension has precedence; the common name is consulted only when no entry there
// yields exactly 14 digits. The result is empty when neither source has a CNPJ.
std::string cnpjOf(X509* cert) {
    std::unique_ptr<GENERAL_NAMES, FreeNames> names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    if (names) {
        // The 1 accepts only the dotted numeric form, with no lookup by object name.
        std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> wanted(OBJ_txt2obj(kCnpjOid, 1), ASN1_OBJECT_free);
        for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
            // The members of d share one union, so otherName may be read only after the type test
            // has passed; the order of the two conditions matters.
            if (name->type != GEN_OTHERNAME || OBJ_cmp(name->d.otherName->type_id, wanted.get()) != 0) continue;
            const ASN1_TYPE* value = name->d.otherName->value;
            // Issuers write it as an OCTET STRING or as one of the text types.
            if (!value || (value->type != V_ASN1_OCTET_STRING && value->type != V_ASN1_UTF8STRING &&
                           value->type != V_ASN1_PRINTABLESTRING && value->type != V_ASN1_IA5STRING))
                continue;
            const ASN1_STRING* text = value->value.asn1_string;
            // Punctuation is dropped before counting, so "12.345.678/0001-90" passes as 14 digits.
            // A value of another length does not end the search: the loop goes on to the next
            // name.
            const std::string digits = digitsOnly(
                std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                 static_cast<std::size_t>(ASN1_STRING_length(text))));
            if (digits.size() == 14) return digits;
        }
    }
    return cnpjAfterColon(commonName(cert));
}

// "2025-03-09T12:00:00Z" becomes "09/03/2025". Text under 10 characters comes back unchanged,
// which keeps substr from throwing on the empty string isoTime may return.
std::string dayMonthYear(const std::string& iso) {
    return iso.size() >= 10 ? iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) : iso;
}

// "YYYY-MM-DDTHH:MM:SS", whether the text ends in Z or not, so two times
// compare as text.
std::string comparable(const std::string& iso) { return iso.substr(0, 19); }

}  // namespace

A1Certificate openA1Certificate(std::string_view pkcs12, const std::string& password, const std::string& nowUtc) {
    loadProviders();
    ERR_clear_error();
    // This BIO reads the caller's bytes in place, without copying them, so they must stay alive
    // while it is parsed.
    std::unique_ptr<BIO, FreeBio> in(BIO_new_mem_buf(pkcs12.data(), static_cast<int>(pkcs12.size())));
    std::unique_ptr<PKCS12, FreeP12> p12(in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr);
    if (!p12) refuse("O arquivo enviado não é um certificado A1 (PKCS#12, .pfx ou .p12).");
    // The MAC is what a password opens first: a wrong one fails here, where
    // it cannot be mistaken for a damaged file.
    if (PKCS12_mac_present(p12.get()) &&
        !PKCS12_verify_mac(p12.get(), password.c_str(), static_cast<int>(password.size())))
        refuse("Senha do certificado incorreta.");

    // These start as null because PKCS12_parse appends to a stack it is given and allocates one
    // only when there is none. After a successful parse the caller owns all three, so they go
    // straight into owners below.
    EVP_PKEY* rawKey = nullptr;
    X509* rawCert = nullptr;
    STACK_OF(X509)* rawOthers = nullptr;
    if (!PKCS12_parse(p12.get(), password.c_str(), &rawKey, &rawCert, &rawOthers))
        refuse("Não foi possível abrir o certificado com esta senha: confira a senha e o arquivo.");
    std::unique_ptr<EVP_PKEY, FreeKey> key(rawKey);
    std::unique_ptr<X509, FreeX509> cert(rawCert);
    std::unique_ptr<STACK_OF(X509), FreeStack> others(rawOthers);
    // The stack may be null when the file has no other certificates; counting that as 0 serves
    // both the refusal below and the chain loop.
    const int otherCount = others ? sk_X509_num(others.get()) : 0;

    if (!key) refuse("O arquivo não traz a chave privada do certificado; exporte o A1 com a chave privada.");
    // OpenSSL pairs the key with the certificate it opens; certificates that
    // do not fit it are left with the chain.
    if (!cert && otherCount == 0) refuse("O arquivo não traz o certificado digital, só a chave privada.");
    if (!cert) refuse("A chave privada do arquivo não corresponde ao certificado.");
    if (X509_check_private_key(cert.get(), key.get()) != 1)
        refuse("A chave privada do arquivo não corresponde ao certificado.");

    A1Certificate out;
    out.validFrom = isoTime(X509_get0_notBefore(cert.get()));
    out.validUntil = isoTime(X509_get0_notAfter(cert.get()));
    // Zero-padded fields of fixed width sort as text in time order. Both ends are inclusive: at
    // exactly the last second of validity the certificate still opens. An end date that could not
    // be read is empty, sorts before the current time and is refused as expired.
    const std::string now = comparable(nowUtc);
    if (comparable(out.validUntil) < now)
        refuse("O certificado venceu em " + dayMonthYear(out.validUntil) + "; instale um certificado válido.");
    if (comparable(out.validFrom) > now)
        refuse("O certificado só é válido a partir de " + dayMonthYear(out.validFrom) + ".");

    out.subject = subjectOf(cert.get());
    out.serial = serialOf(cert.get());
    out.cnpj = cnpjOf(cert.get());
    out.certificatePem = certificatePem(cert.get());
    for (int i = 0; i < otherCount; ++i) out.chainPem += certificatePem(sk_X509_value(others.get(), i));
    out.privateKeyPem = keyPem(key.get());
    // Passing a null pointer makes i2d_X509 allocate the buffer itself, so it is released with
    // OPENSSL_free after encoding.
    unsigned char* der = nullptr;
    const int derSize = i2d_X509(cert.get(), &der);
    if (derSize > 0) out.certificateDerBase64 = base64::encode({reinterpret_cast<char*>(der), static_cast<std::size_t>(derSize)});
    OPENSSL_free(der);
    // Calls that succeed overall can still leave entries in the error queue, so it is emptied on
    // this path as well.
    ERR_clear_error();
    return out;
}

A1Certificate installedA1Certificate(Sql& sql, const std::string& password, const std::string& nowUtc) {
    const auto row = sql.one("SELECT arquivo_base64 FROM fiscal_certificado WHERE id = 1");
    if (!row) throw ApiError(409, "Nenhum certificado A1 instalado: instale o certificado na configuração fiscal.");
    const auto bytes = base64::decode(row->text("arquivo_base64"));
    if (!bytes) throw ApiError(409, "O certificado A1 instalado está danificado: instale-o de novo.");
    // The validity is checked again at each opening, so a certificate accepted when installed is
    // refused with 422 once it expires.
    return openA1Certificate(*bytes, password, nowUtc);
}

}  // namespace mervana::service
