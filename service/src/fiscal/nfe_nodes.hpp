#pragma once
// Walking an invoice's document tree by element names in the invoice's
// namespace, with texts read trimmed and absent elements read as "".

#include <libxml/tree.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mervana::service::nfe_nodes {

inline constexpr char kNamespace[] = "http://www.portalfiscal.inf.br/nfe";

// Whether the element has that local name in the invoice's namespace.
bool is(const xmlNode* node, std::string_view name);

// The first child element of that name; nullptr when none (or no parent).
const xmlNode* child(const xmlNode* parent, std::string_view name);

// Down a path of first children: path(infNFe, {"emit", "enderEmit"}).
const xmlNode* path(const xmlNode* from, std::initializer_list<std::string_view> names);

std::vector<const xmlNode*> children(const xmlNode* parent, std::string_view name);

// The first child element whatever its name (the one group inside ICMS).
const xmlNode* firstElement(const xmlNode* parent);

// The element's text with the blanks around it dropped; "" for nullptr.
std::string text(const xmlNode* node);
std::string childText(const xmlNode* parent, std::string_view name);
std::string attribute(const xmlNode* node, const char* name);

}  // namespace mervana::service::nfe_nodes
