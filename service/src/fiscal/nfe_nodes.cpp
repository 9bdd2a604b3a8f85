/*
 * Finds elements among a node's direct children and copies their text out. A null node passes
 * through each lookup, so childText(path(...), name) needs no checks between steps and yields ""
 * when a link is missing. Returned nodes still belong to the document and must not outlive it.
 */
#include "service/src/fiscal/nfe_nodes.hpp"

#include <cctype>
#include <cstring>

namespace mervana::service::nfe_nodes {
namespace {

std::string trimmed(const xmlChar* raw) {
    std::string_view s = raw ? reinterpret_cast<const char*>(raw) : "";
    // isspace is undefined for negative values, which bytes of accented UTF-8 letters become where
    // char is signed.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

bool is(const xmlNode* node, std::string_view name) {
    // The prefix is ignored: the namespace address decides, and an element without one never
    // matches.
    return node && node->type == XML_ELEMENT_NODE && reinterpret_cast<const char*>(node->name) == name && node->ns &&
           node->ns->href && std::strcmp(reinterpret_cast<const char*>(node->ns->href), kNamespace) == 0;
}

const xmlNode* child(const xmlNode* parent, std::string_view name) {
    if (!parent) return nullptr;
    for (const xmlNode* n = parent->children; n; n = n->next)
        if (is(n, name)) return n;
    return nullptr;
}

const xmlNode* path(const xmlNode* from, std::initializer_list<std::string_view> names) {
    // Takes the first match at each level without backtracking, even if a later sibling holds the
    // rest.
    for (std::string_view name : names) from = child(from, name);
    return from;
}

std::vector<const xmlNode*> children(const xmlNode* parent, std::string_view name) {
    std::vector<const xmlNode*> out;
    if (!parent) return out;
    for (const xmlNode* n = parent->children; n; n = n->next)
        if (is(n, name)) out.push_back(n);
    return out;
}

const xmlNode* firstElement(const xmlNode* parent) {
    if (!parent) return nullptr;
    for (const xmlNode* n = parent->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) return n;
    return nullptr;
}

std::string text(const xmlNode* node) {
    if (!node) return "";
    // Gathers descendants' text too, in a new buffer that must be freed here.
    xmlChar* content = xmlNodeGetContent(node);
    std::string out = trimmed(content);
    xmlFree(content);
    return out;
}

std::string childText(const xmlNode* parent, std::string_view name) { return text(child(parent, name)); }

std::string attribute(const xmlNode* node, const char* name) {
    if (!node) return "";
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    // A missing attribute gives null, hence "", just like an empty one.
    std::string out = trimmed(value);
    xmlFree(value);
    return out;
}

}  // namespace mervana::service::nfe_nodes
