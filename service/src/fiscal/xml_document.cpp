#include "service/src/fiscal/xml_document.hpp"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>

namespace mervana::service {
namespace {

// Whatever names an outside resource gets nothing: not a file, not a URL.
xmlParserInputPtr noExternalEntities(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// The parser reports its errors here, not on the service's standard error.
void quiet(void*, const char*, ...) {}

// Called when the parser meets "<!DOCTYPE", before it reads the declarations
// inside it: parsing stops there, so no entity is ever declared, let alone
// expanded or fetched.
void stopAtDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    *static_cast<bool*>(ctxt->_private) = true;
    xmlStopParser(ctxt);
}

void prepareOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(noExternalEntities);
    });
}

struct FreeContext {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

}  // namespace

XmlDocument XmlDocument::parse(std::string_view bytes) {
    prepareOnce();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw XmlRefused("O arquivo XML é grande demais.");
    std::unique_ptr<xmlParserCtxt, FreeContext> ctxt(xmlNewParserCtxt());
    if (!ctxt) throw std::runtime_error("sem memória para ler o XML");
    xmlSetGenericErrorFunc(nullptr, quiet);
    bool doctype = false;
    ctxt->_private = &doctype;
    ctxt->sax->internalSubset = stopAtDoctype;
    // No entity substitution (XML_PARSE_NOENT), no DTD loading or validation,
    // no network; errors are collected instead of printed.
    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDoc* doc = xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), "nfe.xml", nullptr, kOptions);
    XmlDocument document(doc);
    if (doctype) throw XmlRefused("O arquivo traz uma declaração DOCTYPE, que uma NF-e não tem; ele não foi lido.");
    if (!doc || !ctxt->wellFormed) {
        const xmlError* error = xmlCtxtGetLastError(ctxt.get());
        std::string detail = "O arquivo não é um XML válido";
        if (error && error->message) {
            std::string message = error->message;
            while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
            detail += " (linha " + std::to_string(error->line) + ": " + message + ")";
        }
        throw XmlRefused(detail + ".");
    }
    if (!document.root()) throw XmlRefused("O arquivo XML está vazio.");
    return document;
}

}  // namespace mervana::service
