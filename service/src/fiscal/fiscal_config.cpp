/*
 * Copies the settings row, id 1, into a plain FiscalConfig that the settings routes and the
 * cancellation both work from. Changing the struct stores nothing.
 */
#include "service/src/fiscal/fiscal_config.hpp"

#include "service/src/db/sql.hpp"

namespace mervana::service {

FiscalConfig loadFiscalConfig(Sql& sql) {
    FiscalConfig c;
    // The row is created by the migration; a database without it is broken
    // beyond what a default would hide.
    const auto row = sql.one("SELECT * FROM fiscal_config WHERE id = 1");
    // Without the row the caller gets the struct's own defaults: disabled, HOMOLOGACAO, model 55,
    // series 1, next number 1.
    if (!row) return c;
    c.enabled = row->flag("habilitado");
    c.environment = row->text("ambiente");
    c.productionAvailable = row->flag("producao_disponivel");
    c.model = static_cast<int>(row->integer("modelo"));
    c.series = static_cast<int>(row->integer("serie"));
    c.nextNumber = row->integer("proximo_numero");
    c.stateRegistration = row->text("inscricao_estadual");
    c.crt = static_cast<int>(row->integer("crt"));
    c.uf = row->text("uf");
    c.municipalityCode = row->text("codigo_municipio");
    c.municipality = row->text("municipio");
    c.street = row->text("logradouro");
    c.number = row->text("numero");
    c.complement = row->text("complemento");
    c.district = row->text("bairro");
    c.cep = row->text("cep");
    c.cfopInside = row->text("cfop_interno");
    c.cfopOutside = row->text("cfop_interestadual");
    c.operationNature = row->text("natureza_operacao");
    // The row also holds csc_selado, which is not copied, so nothing built from this struct can
    // show the sealed code.
    c.cscId = row->text("csc_id");
    return c;
}

}  // namespace mervana::service
