#pragma once
// The company's emitter settings (table fiscal_config, one row).

#include <cstdint>
#include <string>

namespace mervana::service {

class Sql;

struct FiscalConfig {
    bool enabled = false;
    std::string environment = "HOMOLOGACAO";  // or "PRODUCAO"
    bool productionAvailable = false;
    int model = 55;  // 55 NF-e, 65 NFC-e
    int series = 1;
    std::int64_t nextNumber = 1;
    std::string stateRegistration;  // inscricao_estadual
    int crt = 1;
    std::string uf = "PA";
    std::string municipalityCode, municipality, street, number, complement, district, cep;
    std::string cfopInside = "5102", cfopOutside = "6102";
    std::string operationNature = "VENDA DE MERCADORIA";
    std::string cscId;  // NFC-e: the CSC's id; the CSC itself is read only where the QR code is signed
};

FiscalConfig loadFiscalConfig(Sql& sql);

}  // namespace mervana::service
