#pragma once
// What a DANFE prints, read from an authorised invoice (nfeProc): plain
// texts as the file writes them (figures stay decimal texts such as
// "1234.50"; the layout formats them). Optional groups absent from the file
// are left empty.

#include <string>
#include <vector>

namespace mervana::service {

struct DanfeAddress {
    std::string street, number, complement, district, city, state, postalCode, phone;
};

struct DanfeParty {
    std::string cnpj, cpf, foreignId;  // one of them, digits as written
    std::string name, tradeName, stateRegistration, stStateRegistration, email;
    DanfeAddress address;
};

struct DanfeItem {
    std::string number;  // nItem
    std::string code, description, ncm, cfop, unit, quantity, unitValue, total;
    std::string taxSituation;  // orig + CST, or orig + CSOSN ("000", "0102")
    std::string icmsBase, icmsRate, icmsValue, ipiRate, ipiValue;
    std::string extraInfo;  // infAdProd
};

struct DanfeTotals {
    std::string icmsBase, icms, icmsStBase, icmsSt, products, freight, insurance, discount, other, ipi, pis, cofins,
        total, approxTaxes, importTax, fcp;
};

struct DanfeVolume {
    std::string quantity, species, brand, numbering, netWeight, grossWeight;
};

struct DanfeTransport {
    std::string freightMode;  // modFrete
    std::string cnpj, cpf, name, stateRegistration, address, city, state;
    std::string plate, plateState, rntc;
    std::vector<DanfeVolume> volumes;
};

struct DanfePayment {
    std::string form, formText, amount;  // tPag, xPag, vPag
};

struct DanfeInstalment {
    std::string number, due, amount;  // nDup, dVenc, vDup
};

struct DanfeData {
    std::string key;  // the 44 digits
    int model = 55;
    std::string series, number, nature;
    std::string issued, leftAt;  // dhEmi, dhSaiEnt as written
    std::string direction;       // tpNF: 0 entrada, 1 saída
    bool homologation = false;   // tpAmb 2
    DanfeParty emitter;
    bool hasRecipient = false;
    DanfeParty recipient;
    std::vector<DanfeItem> items;
    DanfeTotals totals;
    DanfeTransport transport;
    std::string billNumber, billOriginal, billDiscount, billNet;  // fat
    std::vector<DanfeInstalment> instalments;
    std::vector<DanfePayment> payments;
    std::string change;  // vTroco
    std::string additionalInfo, fiscoInfo;  // infCpl, infAdFisco
    std::string protocol, protocolTime;     // nProt, dhRecbto
    std::string qrCode, consultUrl;         // infNFeSupl (NFC-e)
};

// Throws ApiError 422 (in words for the user) when the text is not an
// authorised invoice's nfeProc this reader understands.
DanfeData readDanfeData(const std::string& nfeProcXml);

}  // namespace mervana::service
