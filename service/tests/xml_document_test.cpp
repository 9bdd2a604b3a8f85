// Reading a document a user sent: a plain one is read; a broken one says
// where; and one that declares entities (an external file, a URL, an entity
// bomb) is refused without anything being fetched or expanded.

#include "service/src/fiscal/xml_document.hpp"
#include "common/testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

namespace mervana::service::testing {
namespace {

using mervana::testing::TempDir;

std::string text(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string out = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
}

std::string refusal(const std::string& xml) {
    try {
        XmlDocument::parse(xml);
        return "";
    } catch (const XmlRefused& e) {
        return e.what();
    }
}

TEST(XmlDocumentTest, APlainDocumentIsRead) {
    const auto doc = XmlDocument::parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\"><ide><nNF>12345</nNF></ide>"
        "<emit><xNome>Laticínios Serra Verde</xNome></emit></infNFe></NFe>");
    EXPECT_STREQ(reinterpret_cast<const char*>(doc.root()->name), "NFe");
    EXPECT_EQ(text(doc.root()), "12345Laticínios Serra Verde");
}

TEST(XmlDocumentTest, ABrokenOrEmptyDocumentSaysWhy) {
    const struct {
        const char* xml;
        const char* start;
    } cases[] = {
        {"<NFe><infNFe></NFe>", "O arquivo não é um XML válido (linha 1: "},
        {"<NFe>\n<a>\n</b></NFe>", "O arquivo não é um XML válido (linha 3: "},
        {"", "O arquivo não é um XML válido"},
        {"isto não é XML", "O arquivo não é um XML válido (linha 1: "},
    };
    for (const auto& c : cases) {
        const auto why = refusal(c.xml);
        EXPECT_EQ(why.rfind(c.start, 0), 0u) << c.xml << " -> " << why;
    }
}

TEST(XmlDocumentTest, EntitiesAreNeitherFetchedNorExpanded) {
    TempDir dir;
    const auto secret = dir.file("segredo.txt");
    std::ofstream(secret) << "SEGREDO-DO-SERVIDOR";
    const std::string doctype = "O arquivo traz uma declaração DOCTYPE, que uma NF-e não tem; ele não foi lido.";
    const struct {
        const char* name;
        std::string xml;
    } cases[] = {
        {"a local file", "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY x SYSTEM \"file://" + secret +
                             "\">]><NFe><xNome>&x;</xNome></NFe>"},
        {"a URL", "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]>"
                  "<NFe><xNome>&x;</xNome></NFe>"},
        {"an external DTD", "<?xml version=\"1.0\"?><!DOCTYPE NFe SYSTEM \"file://" + secret + "\"><NFe/>"},
        {"a parameter entity", "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY % p SYSTEM \"file://" + secret +
                                   "\"> %p;]><NFe/>"},
        {"nested entities (a billion laughs)",
         "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY a \"rir\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
         "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
         "<NFe><xNome>&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;</xNome></NFe>"},
    };
    for (const auto& c : cases) {
        const auto why = refusal(c.xml);
        EXPECT_EQ(why, doctype) << c.name;
        EXPECT_EQ(why.find("SEGREDO"), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace mervana::service::testing
