#include "service/src/fiscal/nfe_schemas.hpp"

#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace mervana::service {
namespace {

constexpr char kNfeNamespace[] = "http://www.portalfiscal.inf.br/nfe";

struct FreeSchema {
    void operator()(xmlSchema* schema) const { xmlSchemaFree(schema); }
};
struct FreeParser {
    void operator()(xmlSchemaParserCtxt* ctxt) const { xmlSchemaFreeParserCtxt(ctxt); }
};
struct FreeValidator {
    void operator()(xmlSchemaValidCtxt* ctxt) const { xmlSchemaFreeValidCtxt(ctxt); }
};
using Schema = std::unique_ptr<xmlSchema, FreeSchema>;

// What the schema compiler or the validator said, up to a number of errors.
struct Collected {
    std::size_t limit = 0;
    std::vector<std::string> errors;
};

// libxml2 names elements "{namespace}name"; the invoice's own namespace on
// every element is noise to whoever reads the message.
std::string readable(const char* message) {
    std::string text = message ? message : "";
    const std::string noise = std::string("{") + kNfeNamespace + "}";
    for (auto at = text.find(noise); at != std::string::npos; at = text.find(noise, at)) text.erase(at, noise.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

void collect(void* data, xmlErrorPtr error) {
    auto* collected = static_cast<Collected*>(data);
    if (!error || error->level < XML_ERR_ERROR || collected->errors.size() >= collected->limit) return;
    collected->errors.push_back("linha " + std::to_string(error->line) + ": " + readable(error->message));
}

// Compiles one of the embedded schemas by its file name; its includes and
// imports are served by the parser's loader from the same embedded files.
Schema compile(const char* file) {
    prepareXmlParser();
    const std::string url = std::string(kEmbeddedSchemaBase) + file;
    std::unique_ptr<xmlSchemaParserCtxt, FreeParser> parser(xmlSchemaNewParserCtxt(url.c_str()));
    if (!parser) throw std::runtime_error("sem memória para compilar o esquema " + url);
    Collected problems{1, {}};
    xmlSchemaSetParserStructuredErrors(parser.get(), collect, &problems);
    Schema schema(xmlSchemaParse(parser.get()));
    if (!schema)
        throw std::runtime_error("o esquema " + url + " não compila: " +
                                 (problems.errors.empty() ? std::string("?") : problems.errors.front()));
    return schema;
}

struct Schemas {
    Schema authorised;  // nfeProc
    Schema bare;        // NFe
};

// Compiled on first use (a static's initialisation runs once, even when
// requests arrive together) and kept for the life of the process.
const Schemas& schemas() {
    static const Schemas compiled{compile("procNFe_v4.00.xsd"), compile("nfe_v4.00.xsd")};
    return compiled;
}

}  // namespace

std::vector<std::string> nfeSchemaErrors(const XmlDocument& document, std::size_t limit) {
    const xmlNode* root = document.root();
    const bool nfeNamespace = root->ns && root->ns->href &&
                              std::strcmp(reinterpret_cast<const char*>(root->ns->href), kNfeNamespace) == 0;
    const std::string_view name = reinterpret_cast<const char*>(root->name);
    xmlSchema* schema = nullptr;
    if (nfeNamespace && name == "nfeProc") schema = schemas().authorised.get();
    if (nfeNamespace && name == "NFe") schema = schemas().bare.get();
    if (!schema) return {"linha " + std::to_string(xmlGetLineNo(root)) + ": o documento não é nfeProc nem NFe."};

    std::unique_ptr<xmlSchemaValidCtxt, FreeValidator> validator(xmlSchemaNewValidCtxt(schema));
    if (!validator) throw std::runtime_error("sem memória para validar a NF-e");
    Collected collected{limit, {}};
    xmlSchemaSetValidStructuredErrors(validator.get(), collect, &collected);
    const int result = xmlSchemaValidateDoc(validator.get(), document.get());
    if (result != 0 && collected.errors.empty() && limit > 0)
        collected.errors.push_back("linha 0: o documento não pôde ser validado (código " + std::to_string(result) + ").");
    return collected.errors;
}

}  // namespace mervana::service
