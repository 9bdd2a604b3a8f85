/*
 * Turns the text of an nfeProc into a DanfeData of plain strings, or throws ApiError 422 with the
 * reason. readDanfeData parses the XML, makes sure the invoice and protocol groups are there, and
 * hands subtrees to small readers for parties, items, totals and transport, which copy element
 * texts into one struct each. Those readers judge no values: the tests on key, model, status and
 * QR code sit in readDanfeData itself. The status is tested after most fields are filled, but a
 * refusal throws, so a half-filled result never reaches the caller.
 */
#include "service/src/fiscal/danfe_data.hpp"

#include "service/src/core/api_error.hpp"
#include "service/src/fiscal/nfe_nodes.hpp"
#include "service/src/fiscal/xml_document.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace mervana::service {
namespace {

using namespace nfe_nodes;

// Being noreturn, it lets the code after a test rely on what was tested: past the refusals in
// readDanfeData, inf and protocol are not null.
[[noreturn]] void refuse(const std::string& why) {
    throw ApiError(422, "Não foi possível gerar o DANFE: " + why);
}

// The lambda takes unsigned char because std::isdigit is undefined for negative values, which the
// bytes of accented UTF-8 text are where char is signed.
bool digits(const std::string& s, std::size_t size) {
    return s.size() == size && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

DanfeAddress address(const xmlNode* node) {
    DanfeAddress a;
    a.street = childText(node, "xLgr");
    a.number = childText(node, "nro");
    a.complement = childText(node, "xCpl");
    a.district = childText(node, "xBairro");
    a.city = childText(node, "xMun");
    a.state = childText(node, "UF");
    a.postalCode = childText(node, "CEP");
    a.phone = childText(node, "fone");
    return a;
}

// The address element is the one tag that differs between the two parties, enderEmit or enderDest,
// so the caller names it.
DanfeParty party(const xmlNode* node, std::string_view addressName) {
    DanfeParty p;
    p.cnpj = childText(node, "CNPJ");
    p.cpf = childText(node, "CPF");
    p.foreignId = childText(node, "idEstrangeiro");
    p.name = childText(node, "xNome");
    p.tradeName = childText(node, "xFant");
    p.stateRegistration = childText(node, "IE");
    p.stStateRegistration = childText(node, "IEST");
    p.email = childText(node, "email");
    p.address = address(child(node, addressName));
    return p;
}

DanfeItem item(const xmlNode* det) {
    DanfeItem i;
    i.number = attribute(det, "nItem");
    const xmlNode* prod = child(det, "prod");
    i.code = childText(prod, "cProd");
    i.description = childText(prod, "xProd");
    i.ncm = childText(prod, "NCM");
    i.cfop = childText(prod, "CFOP");
    i.unit = childText(prod, "uCom");
    i.quantity = childText(prod, "qCom");
    i.unitValue = childText(prod, "vUnCom");
    i.total = childText(prod, "vProd");
    i.extraInfo = childText(det, "infAdProd");
    const xmlNode* tax = child(det, "imposto");
    // ICMS holds one group (ICMS00, ICMSSN102...) whose fields say the rest.
    const xmlNode* icms = firstElement(child(tax, "ICMS"));
    if (icms) {
        // A group carries either CST or CSOSN, so CSOSN is read when CST comes back empty. The
        // origin digit goes in front: orig 1 with CST 60 gives "160", orig 0 with CSOSN 500 gives
        // "0500".
        const std::string situation = childText(icms, "CST").empty() ? childText(icms, "CSOSN") : childText(icms, "CST");
        i.taxSituation = childText(icms, "orig") + situation;
        i.icmsBase = childText(icms, "vBC");
        i.icmsRate = childText(icms, "pICMS");
        i.icmsValue = childText(icms, "vICMS");
    }
    // Rate and value are looked for under IPITrib alone, the group of a taxed item.
    const xmlNode* ipi = child(child(tax, "IPI"), "IPITrib");
    i.ipiRate = childText(ipi, "pIPI");
    i.ipiValue = childText(ipi, "vIPI");
    return i;
}

DanfeTotals totals(const xmlNode* t) {
    DanfeTotals out;
    out.icmsBase = childText(t, "vBC");
    out.icms = childText(t, "vICMS");
    out.icmsStBase = childText(t, "vBCST");
    out.icmsSt = childText(t, "vST");
    out.products = childText(t, "vProd");
    out.freight = childText(t, "vFrete");
    out.insurance = childText(t, "vSeg");
    out.discount = childText(t, "vDesc");
    out.other = childText(t, "vOutro");
    out.ipi = childText(t, "vIPI");
    out.pis = childText(t, "vPIS");
    out.cofins = childText(t, "vCOFINS");
    out.total = childText(t, "vNF");
    out.approxTaxes = childText(t, "vTotTrib");
    out.importTax = childText(t, "vII");
    out.fcp = childText(t, "vFCP");
    return out;
}

DanfeTransport transport(const xmlNode* t) {
    DanfeTransport out;
    out.freightMode = childText(t, "modFrete");
    const xmlNode* carrier = child(t, "transporta");
    out.cnpj = childText(carrier, "CNPJ");
    out.cpf = childText(carrier, "CPF");
    out.name = childText(carrier, "xNome");
    out.stateRegistration = childText(carrier, "IE");
    out.address = childText(carrier, "xEnder");
    out.city = childText(carrier, "xMun");
    out.state = childText(carrier, "UF");
    const xmlNode* vehicle = child(t, "veicTransp");
    out.plate = childText(vehicle, "placa");
    out.plateState = childText(vehicle, "UF");
    out.rntc = childText(vehicle, "RNTC");
    // The braces fill DanfeVolume by position, so this order must follow the struct's: net weight
    // (pesoL) comes before gross weight (pesoB). Swapping fields there would mix up the weights
    // without a compile error.
    for (const xmlNode* v : children(t, "vol"))
        out.volumes.push_back({childText(v, "qVol"), childText(v, "esp"), childText(v, "marca"), childText(v, "nVol"),
                               childText(v, "pesoL"), childText(v, "pesoB")});
    return out;
}

}  // namespace

DanfeData readDanfeData(const std::string& nfeProcXml) {
    // The optional lets the parsed document outlive the try block. The node pointers taken below
    // point into its tree, so it has to stay alive until the last text is copied into d.
    std::optional<XmlDocument> document;
    try {
        document.emplace(XmlDocument::parse(nfeProcXml));
    } catch (const XmlRefused& refused) {
        refuse(refused.what());
    }
    const xmlNode* root = document->root();
    if (!is(root, "nfeProc")) refuse("o XML não é uma NF-e autorizada (nfeProc).");
    const xmlNode* nfe = child(root, "NFe");
    const xmlNode* inf = child(nfe, "infNFe");
    const xmlNode* protocol = path(root, {"protNFe", "infProt"});
    if (!inf) refuse("o XML não traz a NF-e (infNFe).");
    if (!protocol) refuse("o XML não traz o protocolo de autorização (protNFe).");

    DanfeData d;
    std::string id = attribute(inf, "Id");
    // The Id is "NFe" followed by the key, so 47 characters become 44. An Id without the prefix is
    // taken as it stands, and one that is missing or just "NFe" falls back to the protocol's
    // chNFe.
    if (id.rfind("NFe", 0) == 0) id.erase(0, 3);
    d.key = id.empty() ? childText(protocol, "chNFe") : id;
    if (!digits(d.key, 44)) refuse("a chave de acesso da NF-e não tem 44 dígitos.");

    const xmlNode* ide = child(inf, "ide");
    const std::string model = childText(ide, "mod");
    // danfePdf sends whatever is not 65 to the A4 layout, so other models have to be stopped here.
    if (model != "55" && model != "65") refuse("o modelo do documento (" + model + ") não é 55 nem 65.");
    d.model = model == "55" ? 55 : 65;
    d.series = childText(ide, "serie");
    d.number = childText(ide, "nNF");
    d.nature = childText(ide, "natOp");
    d.issued = childText(ide, "dhEmi");
    d.leftAt = childText(ide, "dhSaiEnt");
    d.direction = childText(ide, "tpNF");
    // Any value but "2", a missing one included, counts as production and prints no test notice.
    d.homologation = childText(ide, "tpAmb") == "2";

    d.emitter = party(child(inf, "emit"), "enderEmit");
    // An invoice may have no dest. hasRecipient then stays false and recipient keeps its empty
    // texts, which the layouts still read.
    if (const xmlNode* dest = child(inf, "dest")) {
        d.hasRecipient = true;
        d.recipient = party(dest, "enderDest");
    }
    for (const xmlNode* det : children(inf, "det")) d.items.push_back(item(det));
    d.totals = totals(path(inf, {"total", "ICMSTot"}));
    d.transport = transport(child(inf, "transp"));

    const xmlNode* bill = child(inf, "cobr");
    const xmlNode* fat = child(bill, "fat");
    d.billNumber = childText(fat, "nFat");
    d.billOriginal = childText(fat, "vOrig");
    d.billDiscount = childText(fat, "vDesc");
    d.billNet = childText(fat, "vLiq");
    for (const xmlNode* dup : children(bill, "dup"))
        d.instalments.push_back({childText(dup, "nDup"), childText(dup, "dVenc"), childText(dup, "vDup")});

    const xmlNode* pag = child(inf, "pag");
    for (const xmlNode* p : children(pag, "detPag"))
        d.payments.push_back({childText(p, "tPag"), childText(p, "xPag"), childText(p, "vPag")});
    d.change = childText(pag, "vTroco");

    const xmlNode* extra = child(inf, "infAdic");
    d.additionalInfo = childText(extra, "infCpl");
    d.fiscoInfo = childText(extra, "infAdFisco");

    d.protocol = childText(protocol, "nProt");
    d.protocolTime = childText(protocol, "dhRecbto");
    const std::string status = childText(protocol, "cStat");
    // 100 authorised; 150 authorised out of time. Only those have a DANFE.
    if (status != "100" && status != "150") refuse("a NF-e não está autorizada (situação " + status + ").");

    const xmlNode* supplement = child(nfe, "infNFeSupl");
    d.qrCode = childText(supplement, "qrCode");
    d.consultUrl = childText(supplement, "urlChave");
    // The receipt layout builds its QR code from this text without testing it, so an empty one is
    // refused here. Model 55 prints a barcode of the key instead and may lack the supplement.
    if (d.model == 65 && d.qrCode.empty()) refuse("a NFC-e não traz o texto do seu QR Code (infNFeSupl).");
    return d;
}

}  // namespace mervana::service
