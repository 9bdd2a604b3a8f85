/*
 * Loads invoice fixtures as text and derives variations by editing that text, without parsing the
 * XML. Each function throws when the file or the text it depends on is missing, so a changed
 * fixture fails at its source.
 */
#include "service/tests/support/danfe_invoices.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mervana::service::testing {

std::string danfeFixture(const std::string& name) {
    const std::string path = std::string(mervana::testing::built::kDanfeFixtures) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("fixture not found: " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("not in the fixture: " + from);
    while (at != std::string::npos) {
        text.replace(at, from.size(), to);
        // Searching on after the inserted text keeps a replacement that contains the search text
        // from being replaced again without end.
        at = text.find(from, at + to.size());
    }
    return text;
}

std::string nfeWithItems(int count) {
    const std::string xml = danfeFixture("danfe-nfe.xml");
    // The space after det keeps longer element names such as detPag from matching.
    const std::size_t first = xml.find("<det ");
    const std::size_t end = xml.find("<total>");
    if (first == std::string::npos || end == std::string::npos) throw std::runtime_error("fixture without items");
    std::string items;
    for (int i = 1; i <= count; ++i) {
        char number[12];
        // Pads to three digits at least: 7 gives P007 and 1000 gives P1000.
        std::snprintf(number, sizeof number, "%03d", i);
        items += "<det nItem=\"" + std::to_string(i) + "\"><prod><cProd>P" + number +
                 "</cProd><cEAN>SEM GTIN</cEAN><xProd>Produto de teste " + number +
                 "</xProd><NCM>21069090</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom>"
                 "<vUnCom>2.5000000000</vUnCom><vProd>2.50</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib>"
                 "<qTrib>1.0000</qTrib><vUnTrib>2.5000000000</vUnTrib><indTot>1</indTot></prod><imposto><ICMS>"
                 "<ICMS40><orig>0</orig><CST>40</CST></ICMS40></ICMS><PIS><PISNT><CST>07</CST></PISNT></PIS>"
                 "<COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS></imposto></det>\n";
    }
    // The totals remain the fixture's own and do not follow the new items; a count of 0 leaves no
    // items.
    return xml.substr(0, first) + items + xml.substr(end);
}

}  // namespace mervana::service::testing
