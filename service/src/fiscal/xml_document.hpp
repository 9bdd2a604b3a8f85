#pragma once
// An XML document read from bytes a user sent (a supplier's invoice), with
// libxml2 and nothing that reaches beyond those bytes: no external entity or
// DTD is loaded, nothing is fetched over the network, and a document that
// declares a DOCTYPE (where entities, and entity bombs, are declared) is
// refused outright, since an electronic invoice never has one.

#include <libxml/tree.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mervana::service {

// Why a document could not be read, in words for the user.
class XmlRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one base under which the parser answers an outside name: the official
// invoice schemas compiled into the service ("mervana-nfe-schemas/" followed
// by a schema's file name), for the schema compiler's includes and imports.
// Every other name (a file, a URL) gets nothing. A user's document never
// reaches the loader: it is refused at its DOCTYPE, where entities live.
inline constexpr char kEmbeddedSchemaBase[] = "mervana-nfe-schemas/";

// Sets the parser up once per process (the loader above); whatever reads XML
// or schemas calls it first.
void prepareXmlParser();

class XmlDocument {
public:
    // Throws XmlRefused for a broken document or one with a DOCTYPE.
    static XmlDocument parse(std::string_view bytes);

    xmlDoc* get() const { return doc_.get(); }
    xmlNode* root() const { return xmlDocGetRootElement(doc_.get()); }

private:
    struct Free {
        void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
    };
    explicit XmlDocument(xmlDoc* doc) : doc_(doc) {}
    std::unique_ptr<xmlDoc, Free> doc_;
};

}  // namespace mervana::service
