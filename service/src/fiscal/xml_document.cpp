#include "service/src/fiscal/xml_document.hpp"

#include "common/embedded_files.hpp"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>
#include <string_view>

const mervana::EmbeddedFiles& mervanaNfeSchemas();

namespace mervana::service {
namespace {

// Whatever names an outside resource gets nothing, not a file, not a URL,
// except the embedded schemas under their own base, served from memory.
xmlParserInputPtr embeddedSchemasOnly(const char* url, const char*, xmlParserCtxtPtr ctxt) {
    if (!url || !ctxt) return nullptr;
    std::string_view name(url);
    const std::string_view base(kEmbeddedSchemaBase);
    if (name.substr(0, base.size()) != base) return nullptr;
    const auto* file = mervanaNfeSchemas().find(name.substr(base.size()));
    if (!file) return nullptr;
    // A copy, not a static buffer: libxml2 2.9 loses part of a static
    // buffer when the declared encoding switches the input (the signature
    // schema starts with a byte-order mark and says "utf-8").
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateMem(
        file->data.data(), static_cast<int>(file->data.size()), XML_CHAR_ENCODING_NONE);
    if (!buffer) return nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    // The schema's own name, against which its includes are resolved.
    input->filename = reinterpret_cast<const char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(url)));
    return input;
}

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


struct FreeContext {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

}  // namespace

void prepareXmlParser() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(embeddedSchemasOnly);
    });
}

XmlDocument XmlDocument::parse(std::string_view bytes) {
    prepareXmlParser();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw XmlRefused("O arquivo XML é grande demais.");
    std::unique_ptr<xmlParserCtxt, FreeContext> ctxt(xmlNewParserCtxt());
    if (!ctxt) throw std::runtime_error("sem memória para ler o XML");
    xmlSetGenericErrorFunc(nullptr, quiet);
    bool doctype = false;
    ctxt->_private = &doctype;
    ctxt->sax->internalSubset = stopAtDoctype;
    // No entity substitution (XML_PARSE_NOENT), no DTD loading or validation,
    // no network; errors are collected instead of printed.
    // Line numbers past 65535 stay true, for the messages of a long invoice.
    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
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
