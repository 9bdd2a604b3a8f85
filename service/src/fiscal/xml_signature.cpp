#include "service/src/fiscal/xml_signature.hpp"

#include "service/src/fiscal/a1_certificate.hpp"
#include "service/src/fiscal/xml_document.hpp"

#include <libxml/tree.h>
#include <libxml/valid.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace mervana::service {
namespace {

constexpr char kDsigNamespace[] = "http://www.w3.org/2000/09/xmldsig#";
constexpr char kNfeNamespace[] = "http://www.portalfiscal.inf.br/nfe";

// xmlsec reports every failure on standard error by itself; ours are
// answered to the caller instead, with xmlsec's last complaint.
thread_local std::string lastComplaint;

void keepComplaint(const char*, int, const char* func, const char* object, const char* subject, int reason,
                   const char* message) {
    lastComplaint += std::string(func ? func : "") + " " + (object ? object : "") + " " + (subject ? subject : "") +
                    " reason=" + std::to_string(reason) + " " + (message ? message : "") + "; ";
}

void prepareXmlsec() {
    static std::once_flag once;
    std::call_once(once, [] {
        prepareXmlParser();
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            throw std::runtime_error("xmlsec não iniciou");
        xmlSecErrorsSetCallback(keepComplaint);
        // Base64 on one line: the authorisers' own files carry no breaks in
        // SignatureValue or X509Certificate. xmlsec wants some line length,
        // so it gets one no certificate reaches.
        xmlSecBase64SetDefaultLineSize(1 << 24);
    });
}

struct FreeContext {
    void operator()(xmlSecDSigCtx* ctx) const { xmlSecDSigCtxDestroy(ctx); }
};
struct FreeManager {
    void operator()(xmlSecKeysMngr* m) const { xmlSecKeysMngrDestroy(m); }
};

bool named(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool inNamespace(const xmlNode* node, const char* ns) {
    return node->ns && std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0;
}

// The first element of that name, in document order.
xmlNode* findElement(xmlNode* node, const char* name) {
    for (; node; node = node->next) {
        if (named(node, name)) return node;
        if (xmlNode* inside = findElement(node->children, name)) return inside;
    }
    return nullptr;
}

// Tells the document that the element's Id attribute is an ID, so "#Id"
// references find it (there is no DTD to say so).
std::string registerId(xmlDoc* doc, xmlNode* element) {
    xmlAttr* attribute = xmlHasProp(element, BAD_CAST "Id");
    if (!attribute) return "";
    xmlChar* value = xmlNodeListGetString(doc, attribute->children, 1);
    std::string id = value ? reinterpret_cast<char*>(value) : "";
    if (value && !xmlGetID(doc, value)) xmlAddID(nullptr, doc, value, attribute);
    xmlFree(value);
    return id;
}

// xmlsec lays its template out with line breaks between the elements; the
// invoice is one line, and so is its signature.
void dropBlankText(xmlNode* node) {
    for (xmlNode* child = node->children; child;) {
        xmlNode* next = child->next;
        if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            dropBlankText(child);
        }
        child = next;
    }
}

// xmlsec puts a line break around the Base64 it writes; SignatureValue and
// KeyInfo lie outside what is signed, so they are trimmed after signing.
void trimValue(xmlNode* signature, const char* name) {
    xmlNode* node = findElement(signature->children, name);
    if (!node) return;
    xmlChar* raw = xmlNodeGetContent(node);
    std::string text = raw ? reinterpret_cast<char*>(raw) : "";
    xmlFree(raw);
    const auto first = text.find_first_not_of(" \r\n\t");
    const auto last = text.find_last_not_of(" \r\n\t");
    text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    xmlNodeSetContent(node, BAD_CAST text.c_str());
}

// The root element alone, with no XML declaration before it: the signed
// invoice goes inside the authoriser's envelope as it is.
std::string rootText(xmlDoc* doc) {
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
    if (xmlNodeDump(buffer.get(), doc, xmlDocGetRootElement(doc), 0, 0) < 0)
        throw std::runtime_error("não foi possível escrever o XML assinado");
    return {reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
            static_cast<std::size_t>(xmlBufferLength(buffer.get()))};
}

}  // namespace

std::string signEnveloped(const std::string& xml, const std::string& element, const A1Certificate& certificate) {
    prepareXmlsec();
    XmlDocument document = XmlDocument::parse(xml);
    xmlDoc* doc = document.get();
    xmlNode* signedElement = findElement(document.root(), element.c_str());
    if (!signedElement || !signedElement->parent || signedElement->parent->type != XML_ELEMENT_NODE)
        throw std::runtime_error("o documento não tem o elemento " + element + " a assinar");
    const std::string id = registerId(doc, signedElement);
    if (id.empty()) throw std::runtime_error("o elemento " + element + " não tem o atributo Id");

    // The template: canonical XML 1.0, RSA-SHA1, one reference to "#Id" with
    // the enveloped-signature and canonical XML transforms and a SHA-1
    // digest, and the certificate in KeyInfo/X509Data.
    xmlNode* signature = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
    if (!signature) throw std::runtime_error("xmlsec não criou a assinatura");
    // At the end of the element's parent: after infNFe (and an NFC-e's
    // infNFeSupl), or after infEvento, where the layouts put it.
    xmlAddChild(signedElement->parent, signature);
    const std::string uri = "#" + id;
    xmlNode* reference =
        xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha1Id, nullptr, BAD_CAST uri.c_str(), nullptr);
    if (!reference || !xmlSecTmplReferenceAddTransform(reference, xmlSecTransformEnvelopedId) ||
        !xmlSecTmplReferenceAddTransform(reference, xmlSecTransformInclC14NId))
        throw std::runtime_error("xmlsec não criou a referência da assinatura");
    xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr);
    xmlNode* x509 = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
    if (!x509 || !xmlSecTmplX509DataAddCertificate(x509)) throw std::runtime_error("xmlsec não criou o KeyInfo");
    dropBlankText(signature);

    std::unique_ptr<xmlSecDSigCtx, FreeContext> ctx(xmlSecDSigCtxCreate(nullptr));
    if (!ctx) throw std::runtime_error("xmlsec não criou o contexto de assinatura");
    ctx->signKey = xmlSecCryptoAppKeyLoadMemory(
        reinterpret_cast<const xmlSecByte*>(certificate.privateKeyPem.data()),
        static_cast<xmlSecSize>(certificate.privateKeyPem.size()), xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
    if (!ctx->signKey) throw std::runtime_error("a chave privada do certificado não pôde ser lida");
    if (xmlSecCryptoAppKeyCertLoadMemory(ctx->signKey, reinterpret_cast<const xmlSecByte*>(certificate.certificatePem.data()),
                                         static_cast<xmlSecSize>(certificate.certificatePem.size()),
                                         xmlSecKeyDataFormatPem) < 0)
        throw std::runtime_error("o certificado não pôde ser lido para a assinatura");
    // Only the signed element itself may be referenced.
    ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    lastComplaint.clear();
    if (xmlSecDSigCtxSign(ctx.get(), signature) < 0)
        throw std::runtime_error("xmlsec não assinou o documento: " + lastComplaint);
    trimValue(signature, "SignatureValue");
    trimValue(signature, "X509Certificate");
    return rootText(doc);
}

SignatureCheck verifyEnveloped(const std::string& xml) {
    SignatureCheck check;
    prepareXmlsec();
    std::optional<XmlDocument> document;
    try {
        document.emplace(XmlDocument::parse(xml));
    } catch (const XmlRefused&) {
        return check;
    }
    xmlDoc* doc = document->get();
    // The invoice's own signature sits in NFe, after infNFe; the authoriser's
    // protocol may carry one of its own further down.
    xmlNode* nfe = findElement(document->root(), "NFe");
    xmlNode* signature = nullptr;
    for (xmlNode* child = nfe ? nfe->children : nullptr; child; child = child->next)
        if (named(child, "Signature") && inNamespace(child, kDsigNamespace)) signature = child;
    if (!signature) signature = xmlSecFindNode(document->root(), xmlSecNodeSignature, xmlSecDSigNs);
    if (!signature) return check;
    check.present = true;

    xmlNode* signedElement = findElement(nfe ? nfe->children : document->root(), "infNFe");
    const std::string id = signedElement && inNamespace(signedElement, kNfeNamespace) ? registerId(doc, signedElement) : "";
    xmlNode* reference = findElement(signature->children, "Reference");
    xmlChar* uri = reference ? xmlGetProp(reference, BAD_CAST "URI") : nullptr;
    const std::string referenced = uri ? reinterpret_cast<char*>(uri) : "";
    xmlFree(uri);
    if (id.empty() || referenced != "#" + id) {
        check.problem = "A assinatura do arquivo não se refere aos dados da NF-e (infNFe).";
        return check;
    }

    std::unique_ptr<xmlSecKeysMngr, FreeManager> manager(xmlSecKeysMngrCreate());
    if (!manager || xmlSecCryptoAppDefaultKeysMngrInit(manager.get()) < 0)
        throw std::runtime_error("xmlsec não criou o gerenciador de chaves");
    std::unique_ptr<xmlSecDSigCtx, FreeContext> ctx(xmlSecDSigCtxCreate(manager.get()));
    if (!ctx) throw std::runtime_error("xmlsec não criou o contexto de verificação");
    // The key is the certificate the file carries; who issued it is not
    // this check's business (no chain of ICP-Brasil is kept here).
    ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
    // A supplier's file may point nowhere but inside itself.
    ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    if (xmlSecDSigCtxVerify(ctx.get(), signature) < 0) {
        check.problem = "A assinatura digital do arquivo não pôde ser conferida (certificado ou formato inválido).";
        return check;
    }
    check.valid = ctx->status == xmlSecDSigStatusSucceeded;
    if (!check.valid)
        check.problem = "A assinatura digital do arquivo não confere: o conteúdo foi alterado depois de assinado.";
    return check;
}

}  // namespace mervana::service
