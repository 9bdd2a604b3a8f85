#pragma once
// Enveloped XML signatures as the national invoice standard requires them:
// the element with the Id attribute is signed (reference "#" + Id), with the
// enveloped-signature and inclusive canonical XML 1.0 transforms, RSA with
// SHA-1 and a SHA-1 digest, and the certificate in KeyInfo/X509Data. Done
// with xmlsec (OpenSSL), never with hand-made canonicalisation.

#include <string>

namespace mervana::service {

struct A1Certificate;

// Signs the element named `element` (infNFe, infEvento) of the document and
// appends the Signature inside its parent, as the parent's last child (next
// to the element, or after an NFC-e's infNFeSupl). Returns the signed
// document's root element as text, without an XML declaration. Throws
// std::runtime_error on a fault of ours.
std::string signEnveloped(const std::string& xml, const std::string& element, const A1Certificate& certificate);

struct SignatureCheck {
    bool present = false;   // the document carries a Signature
    bool valid = false;     // and it verifies with the certificate it carries
    std::string problem;    // why not, in Portuguese, when present and not valid
};

// Verifies the enveloped signature of a document (a supplier's invoice)
// against the certificate in its own KeyInfo; says nothing about who that
// certificate belongs to.
SignatureCheck verifyEnveloped(const std::string& xml);

}  // namespace mervana::service
