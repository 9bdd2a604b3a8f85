#pragma once
// The authorisers' table, kept as data compiled into the service
// (data/*.tsv): which authoriser serves each model and state, each
// authoriser's web-service addresses per environment, and the authorisers'
// standard status messages. Addresses change from time to time; a release
// updates the files, not the code.

#include <optional>
#include <string>

namespace mervana::service {

// The authoriser serving a model (55, 65) in a state ("PA" -> "SVRS");
// nullopt when the table has none.
std::optional<std::string> authoriserOf(int model, const std::string& uf);

// The address of an operation ("NFeStatusServico4", "NFeAutorizacao4",
// "NFeConsultaProtocolo4", ...) of an authoriser in an environment
// ("HOMOLOGACAO", "PRODUCAO"); nullopt when the table has none.
std::optional<std::string> authoriserAddress(int model, const std::string& authoriser, const std::string& environment,
                                             const std::string& operation);

// The standard message of a status code ("217" -> "Rejeição: NF-e não consta
// na base de dados da SEFAZ"); empty when the table has none.
std::string standardStatusMessage(const std::string& cStat);

}  // namespace mervana::service
