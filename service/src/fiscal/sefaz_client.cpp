/*
 * Builds the SOAP messages for four invoice services, posts them over HTTPS with the company's
 * certificate and turns what comes back into a SefazAnswer. A caller first resolves an address
 * with sefazEndpoint and hands it to one of the sefaz functions, which write the message and go
 * through call: envelope, then post, then readAnswer. A failed transfer travels as text in the
 * Exchange and ends up in the answer's failure; it is not thrown. The batch counter is the one
 * thing this code keeps between calls.
 */
#include "service/src/fiscal/sefaz_client.hpp"

#include "service/src/fiscal/a1_certificate.hpp"
#include "service/src/fiscal/authorisers.hpp"
#include "service/src/fiscal/xml_document.hpp"

#include <curl/curl.h>
#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

namespace mervana::service {
namespace {

// Written into outgoing messages and compared byte for byte with the namespaces of incoming ones,
// so a change here also changes which answers are recognised.
constexpr char kNfeNamespace[] = "http://www.portalfiscal.inf.br/nfe";
constexpr char kWsdlBase[] = "http://www.portalfiscal.inf.br/nfe/wsdl/";
constexpr char kSoapNamespace[] = "http://www.w3.org/2003/05/soap-envelope";
// No answer of an authoriser comes near this; a larger one is not read on.
constexpr std::size_t kLargestAnswer = 8u << 20;

// The operation each web service's WSDL names, for the SOAP action.
const char* operationOf(SefazService service) {
    // There is no default case, so a compiler with switch warnings can point at a new enumerator.
    // A new service needs a case here, in resultElement and in sefazServiceName; otherwise it gets
    // an empty name.
    switch (service) {
        case SefazService::Status: return "nfeStatusServicoNF";
        case SefazService::Authorisation: return "nfeAutorizacaoLote";
        case SefazService::ProtocolQuery: return "nfeConsultaNF";
        case SefazService::Event: return "nfeRecepcaoEvento";
    }
    return "";
}

// The message is pasted in unescaped, so it must be well-formed XML without a declaration of its
// own. The namespace of nfeDadosMsg ends in the service's name and therefore differs from one
// service to the next.
std::string envelope(SefazService service, std::string_view message) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    out += "<soap12:Envelope xmlns:soap12=\"";
    out += kSoapNamespace;
    out += "\"><soap12:Body><nfeDadosMsg xmlns=\"";
    out += kWsdlBase;
    out += sefazServiceName(service);
    out += "\">";
    out += message;
    out += "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
    return out;
}

// A batch number no other batch of this process took: the milliseconds of
// the clock and a counter, within the 15 digits the layout allows.
std::string batchId() {
    static std::atomic<unsigned> counter{0};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // Only the counter's last digit is added: 1700000000000 ms with the counter at 12 gives
    // 17000000000002, which is 14 digits.
    return std::to_string(ms) + std::to_string(counter++ % 10);
}

// The outcome of one HTTP exchange. completed means that curl finished the transfer, whatever the
// HTTP status: a SOAP fault sent with status 500 is completed too. failure is filled when it did
// not finish.
struct Exchange {
    bool completed = false;
    std::string failure;
    long httpStatus = 0;
    std::string body;
    double seconds = 0;
};

// curl's write callback, called once for each piece of the body. Returning fewer bytes than were
// offered makes curl give up with CURLE_WRITE_ERROR, which post reports as an answer that is too
// large.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    const std::size_t bytes = size * count;
    if (body->size() + bytes > kLargestAnswer) return 0;  // stops the transfer
    body->append(data, bytes);
    return bytes;
}

// These deleters let unique_ptr release the handle and the header list on each way out of post.
struct FreeCurl {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct FreeList {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Sends one envelope and waits for the reply. It judges only the transport; what the body says is
// left to readAnswer.
Exchange post(const SefazSettings& settings, const SefazEndpoint& endpoint, const A1Certificate& certificate,
              SefazService service, const std::string& body) {
    Exchange out;
    // Checked before a handle exists, because the address may come from the override setting. The
    // comparison is case-sensitive, so a scheme in capitals is refused as well.
    if (endpoint.url.rfind("https://", 0) != 0) {
        out.failure = "O endereço do autorizador não é https: " + endpoint.url;
        return out;
    }
    std::unique_ptr<CURL, FreeCurl> curl(curl_easy_init());
    if (!curl) {
        out.failure = "Não foi possível preparar a conexão com a SEFAZ.";
        return out;
    }
    CURL* c = curl.get();
    char error[CURL_ERROR_SIZE] = {0};
    // SOAP 1.2 carries the action as a parameter of the content type, not in a SOAPAction header.
    // For a status request it ends in NFeStatusServico4/nfeStatusServicoNF.
    const std::string contentType = std::string("Content-Type: application/soap+xml; charset=utf-8; action=\"") +
                                    kWsdlBase + sefazServiceName(service) + "/" + operationOf(service) + "\"";
    std::unique_ptr<curl_slist, FreeList> headers(curl_slist_append(nullptr, contentType.c_str()));
    // An empty Expect removes the header curl may add to larger posts, which would make it wait
    // for an interim 100 reply. Appending to a list that has entries leaves its head unchanged, so
    // the result is not needed.
    curl_slist_append(headers.get(), "Expect:");
    // The client certificate goes from memory: the PEM texts live in the
    // certificate for this one operation and are never written anywhere.
    const std::string chain = certificate.certificatePem + certificate.chainPem;
    // With NOCOPY curl keeps only the pointers, so chain and the caller's certificate must stay
    // alive and unchanged until the transfer ends. That is why the joined text is a named local.
    // The company's own certificate comes before the chain, the order PEM chains are read in.
    curl_blob cert{const_cast<char*>(chain.data()), chain.size(), CURL_BLOB_NOCOPY};
    curl_blob key{const_cast<char*>(certificate.privateKeyPem.data()), certificate.privateKeyPem.size(),
                  CURL_BLOB_NOCOPY};

    curl_easy_setopt(c, CURLOPT_URL, endpoint.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // A redirect is not followed, so the signed message goes to the resolved address alone. A 3xx
    // reply counts as completed and its body goes to readAnswer.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // never through a proxy from the environment
    // Keeps curl from using signals for its time-outs, which matters when requests run on several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // curl takes 0 as no limit at all, so a setting of 0 or less becomes 1 second.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, std::max(1L, settings.timeoutSeconds));
    // Connecting gets at most 10 seconds of the whole: a setting of 30 gives 10, a setting of 5
    // gives 5.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, std::clamp(settings.timeoutSeconds, 1L, 10L));
    // This is a minimum: later TLS versions may still be negotiated.
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 is the value that makes curl compare the host name with the server's certificate.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.caFile) curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile->c_str());
    // Without PEM text the option is left out, and the exchange goes ahead with no client
    // certificate.
    if (!certificate.certificatePem.empty()) {
        curl_easy_setopt(c, CURLOPT_SSLCERT_BLOB, &cert);
        curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "PEM");
    }
    if (!certificate.privateKeyPem.empty()) {
        curl_easy_setopt(c, CURLOPT_SSLKEY_BLOB, &key);
        curl_easy_setopt(c, CURLOPT_SSLKEYTYPE, "PEM");
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl does not copy the body, so it must outlive the transfer. The size is given explicitly
    // and is not measured from the text.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    // The steady clock keeps the measured time right even if the system time is adjusted during
    // the call.
    const auto start = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(c);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // curl's buffer holds the detailed reason when there is one; the generic text for the code
    // stands in when it stayed empty.
    const std::string reason = *error ? std::string(error) : std::string(curl_easy_strerror(result));
    switch (result) {
        case CURLE_OK:
            out.completed = true;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.httpStatus);
            break;
        case CURLE_OPERATION_TIMEDOUT:
            out.failure = "A SEFAZ não respondeu em " + std::to_string(settings.timeoutSeconds) + " segundos.";
            break;
        // keep is the one write callback and it refuses data only for size, so this code can be
        // reported as an oversized answer.
        case CURLE_WRITE_ERROR:
            out.failure = "A resposta da SEFAZ excedeu o tamanho aceito.";
            break;
        // Send, receive and empty-reply errors are grouped with the TLS ones because a server may
        // reject the client certificate by closing the connection. Under TLS 1.3 that can surface
        // only after the handshake has ended on this side.
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            out.failure = "Falha na conexão segura com a SEFAZ: " + reason;
            break;
        default:
            out.failure = "Não foi possível falar com a SEFAZ: " + reason;
            break;
    }
    return out;
}

// Compares the local name and the namespace address, so the prefix a server chose makes no
// difference. A null node, a text node or an element without a namespace does not match.
bool named(const xmlNode* node, const char* name, const char* ns) {
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0 &&
           node->ns && node->ns->href && std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0;
}

// The first element of that name in the invoice namespace, depth first.
xmlNode* findElement(xmlNode* node, const char* name) {
    // Walks the node's following siblings as well as their descendants, so passing the root covers
    // the whole document.
    for (; node; node = node->next) {
        if (named(node, name, kNfeNamespace)) return node;
        if (xmlNode* inner = findElement(node->children, name)) return inner;
    }
    return nullptr;
}

// Looks at direct children only, unlike findElement, so a field of the same name deeper down is
// not picked up. A null parent gives null, which lets lookups be chained without checks.
xmlNode* child(const xmlNode* parent, const char* name) {
    for (xmlNode* node = parent ? parent->children : nullptr; node; node = node->next)
        if (named(node, name, kNfeNamespace)) return node;
    return nullptr;
}

std::string textOf(const xmlNode* node) {
    if (!node) return {};
    // Joins the text of all descendants into a newly allocated string, which has to be released
    // with xmlFree.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// An absent element and an empty one both give an empty text; callers cannot tell them apart.
std::string childText(const xmlNode* parent, const char* name) { return textOf(child(parent, name)); }

// The element as a document of its own: namespaces it inherited are declared
// on it, so it reads the same wherever it is placed.
std::string standalone(const xmlNode* node) {
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")), xmlFreeDoc);
    xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(node), doc.get(), 1);
    if (!copy) return {};
    // From here the new document owns the copy, and freeing the document frees both.
    xmlDocSetRootElement(doc.get(), copy);
    std::unique_ptr<xmlBuffer, void (*)(xmlBuffer*)> buffer(xmlBufferCreate(), xmlBufferFree);
    // Level 0 and format 0 add no indentation or line breaks to the content that is kept.
    if (xmlNodeDump(buffer.get(), doc.get(), copy, 0, 0) < 0) return {};
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
}

// The SOAP fault's reason, when the answer is one.
std::string faultReason(xmlNode* root) {
    for (xmlNode* node = root; node; node = node->next) {
        if (named(node, "Fault", kSoapNamespace)) {
            // Takes the text of the whole fault, code included, and squeezes its whitespace: a
            // code and a reason on separate indented lines come out as one line with a single
            // space between them.
            const std::string text = textOf(node);
            std::string squeezed;
            for (char ch : text) {
                if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
                if (ch == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
                squeezed += ch;
            }
            while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
            // A fault without text still gives a non-empty result, because both the recursion and
            // readAnswer take an empty one to mean that there is no fault.
            return squeezed.empty() ? "sem descrição" : squeezed;
        }
        if (std::string inner = faultReason(node->children); !inner.empty()) return inner;
    }
    return {};
}

// The element that holds the result of each service. readAnswer searches for it at any depth, so
// the wrappers around it do not matter.
const char* resultElement(SefazService service) {
    switch (service) {
        case SefazService::Status: return "retConsStatServ";
        case SefazService::Authorisation: return "retEnviNFe";
        case SefazService::ProtocolQuery: return "retConsSitNFe";
        case SefazService::Event: return "retEnvEvento";
    }
    return "";
}

// Rules out one failure after another: transport, not XML, no result element, no status code.
// answered is set on the last lines, so an early return leaves it false with failure filled in.
SefazAnswer readAnswer(SefazService service, const Exchange& exchange) {
    SefazAnswer answer;
    answer.seconds = exchange.seconds;
    if (!exchange.completed) {
        answer.failure = exchange.failure;
        return answer;
    }
    // The HTTP status only adds detail to the failure messages. A result element that arrives with
    // status 500 is still read.
    const std::string http = " (HTTP " + std::to_string(exchange.httpStatus) + ")";
    std::optional<XmlDocument> document;
    try {
        document.emplace(XmlDocument::parse(exchange.body));
    } catch (const XmlRefused&) {
        answer.failure = "A SEFAZ devolveu uma resposta que não é XML" + http + ".";
        return answer;
    }
    xmlNode* result = findElement(document->root(), resultElement(service));
    if (!result) {
        const std::string fault = faultReason(document->root());
        answer.failure = fault.empty() ? "A resposta da SEFAZ não traz " + std::string(resultElement(service)) + http + "."
                                       : "A SEFAZ recusou a mensagem" + http + ": " + fault;
        return answer;
    }
    // These are the outer values. They stand when no protocol came along, as when a whole batch is
    // rejected.
    answer.cStat = childText(result, "cStat");
    answer.message = childText(result, "xMotivo");
    answer.receivedAt = childText(result, "dhRecbto");

    const char* protocolName = service == SefazService::Event ? "retEvento" : "protNFe";
    const char* infoName = service == SefazService::Event ? "infEvento" : "infProt";
    if (service == SefazService::Authorisation || service == SefazService::ProtocolQuery ||
        service == SefazService::Event) {
        if (xmlNode* protocol = child(result, protocolName)) {
            const xmlNode* info = child(protocol, infoName);
            answer.protocolXml = standalone(protocol);
            answer.protocol = childText(info, "nProt");
            answer.accessKey = childText(info, "chNFe");
            // A batch that says 104 around a protocol that says 100 ends up as 100. A query keeps
            // its outer status: for a cancelled invoice that is 101, while the protocol beside it
            // may still say 100.
            if (service != SefazService::ProtocolQuery) {
                // Overwrites even with an empty text, so a protocol that lacks its own status ends
                // in the failure below and does not pass off the batch's status as the invoice's.
                answer.cStat = childText(info, "cStat");
                answer.message = childText(info, "xMotivo");
                answer.receivedAt = childText(info, service == SefazService::Event ? "dhRegEvento" : "dhRecbto");
            }
        }
    }
    if (answer.cStat.empty()) {
        answer.failure = "A resposta da SEFAZ não traz o código de situação (cStat)" + http + ".";
        // Cleared so that a failed answer hands over no protocol that a caller might store.
        answer.protocolXml.clear();
        answer.protocol.clear();
        answer.accessKey.clear();
        return answer;
    }
    if (answer.message.empty()) answer.message = standardStatusMessage(answer.cStat);
    answer.answered = true;
    return answer;
}

SefazAnswer call(const SefazSettings& settings, const SefazEndpoint& endpoint, const A1Certificate& certificate,
                 SefazService service, const std::string& message) {
    return readAnswer(service, post(settings, endpoint, certificate, service, envelope(service, message)));
}

// Writes the opening tag only; the caller adds the closing one. The namespace becomes the default
// for what is placed inside.
std::string openTag(const char* name, const char* version) {
    return std::string("<") + name + " xmlns=\"" + kNfeNamespace + "\" versao=\"" + version + "\">";
}

}  // namespace

// Returns a view into the caller's text, which must outlive it. The byte-order mark goes first,
// since the declaration would not be found at the start behind it. A declaration that is never
// closed leaves an empty result.
std::string_view withoutXmlDeclaration(std::string_view xml) {
    if (xml.substr(0, 3) == "\xEF\xBB\xBF") xml.remove_prefix(3);
    if (xml.substr(0, 5) == "<?xml") {
        const auto end = xml.find("?>");
        xml.remove_prefix(end == std::string_view::npos ? xml.size() : end + 2);
    }
    while (!xml.empty() && (xml.front() == '\n' || xml.front() == '\r' || xml.front() == ' ' || xml.front() == '\t'))
        xml.remove_prefix(1);
    return xml;
}

// The same name selects the row in the address table and forms the message namespace and the SOAP
// action, so a change here touches all three.
const char* sefazServiceName(SefazService service) {
    switch (service) {
        case SefazService::Status: return "NFeStatusServico4";
        case SefazService::Authorisation: return "NFeAutorizacao4";
        case SefazService::ProtocolQuery: return "NFeConsultaProtocolo4";
        case SefazService::Event: return "NFeRecepcaoEvento4";
    }
    return "";
}

std::optional<SefazEndpoint> sefazEndpoint(const SefazSettings& settings, int model, const std::string& uf,
                                           const std::string& environment, SefazService service) {
    const std::optional<std::string> authoriser = authoriserOf(model, uf);
    // The authoriser is looked up before the override is applied, so its name is kept when the
    // table knows it. The override also gives an endpoint where the table has nothing.
    if (settings.overrideUrl) return SefazEndpoint{authoriser.value_or("local"), *settings.overrideUrl};
    if (!authoriser) return std::nullopt;
    const auto url = authoriserAddress(model, *authoriser, environment, sefazServiceName(service));
    if (!url) return std::nullopt;
    return SefazEndpoint{*authoriser, *url};
}

SefazAnswer sefazStatus(const SefazSettings& settings, const SefazEndpoint& endpoint, const A1Certificate& certificate,
                        const std::string& tpAmb, int cUF) {
    // The values go in unescaped, so they must hold no XML special characters.
    const std::string message = openTag("consStatServ", "4.00") + "<tpAmb>" + tpAmb + "</tpAmb><cUF>" +
                                std::to_string(cUF) + "</cUF><xServ>STATUS</xServ></consStatServ>";
    return call(settings, endpoint, certificate, SefazService::Status, message);
}

SefazAnswer sefazAuthorise(const SefazSettings& settings, const SefazEndpoint& endpoint, const A1Certificate& certificate,
                           const std::string& signedNFe, int) {
    // indSinc 1 asks for the result in the same reply, which is where readAnswer looks for the
    // protocol.
    std::string message = openTag("enviNFe", "4.00") + "<idLote>" + batchId() + "</idLote><indSinc>1</indSinc>";
    // The signed text is joined as a string and not parsed and written again, which could alter
    // bytes the signature covers.
    message += withoutXmlDeclaration(signedNFe);
    message += "</enviNFe>";
    return call(settings, endpoint, certificate, SefazService::Authorisation, message);
}

SefazAnswer sefazQueryProtocol(const SefazSettings& settings, const SefazEndpoint& endpoint,
                               const A1Certificate& certificate, const std::string& tpAmb, const std::string& accessKey,
                               int) {
    const std::string message = openTag("consSitNFe", "4.00") + "<tpAmb>" + tpAmb +
                                "</tpAmb><xServ>CONSULTAR</xServ><chNFe>" + accessKey + "</chNFe></consSitNFe>";
    return call(settings, endpoint, certificate, SefazService::ProtocolQuery, message);
}

SefazAnswer sefazEvent(const SefazSettings& settings, const SefazEndpoint& endpoint, const A1Certificate& certificate,
                       const std::string& signedEvent, int) {
    // The event batch carries version 1.00, while the other messages carry 4.00.
    std::string message = openTag("envEvento", "1.00") + "<idLote>" + batchId() + "</idLote>";
    message += withoutXmlDeclaration(signedEvent);
    message += "</envEvento>";
    return call(settings, endpoint, certificate, SefazService::Event, message);
}

}  // namespace mervana::service
