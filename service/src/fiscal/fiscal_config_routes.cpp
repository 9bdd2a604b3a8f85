/*
 * Serves the emitter settings as JSON and saves partial changes to them. A save loads the stored
 * row inside a write transaction, lays over it the keys the body gives, and writes the settings
 * back, so an omitted or null key keeps its value. The body's checks all come before the first
 * UPDATE. Reading and saving answer through the same function, so a client gets the same shape
 * from both. The CSC goes its own way: it is sealed into a separate column and reported only as
 * set or not set.
 */
#include "service/src/fiscal/fiscal_config_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/core/config.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/fiscal/csc_seal.hpp"
#include "service/src/fiscal/fiscal_config.hpp"
#include "service/src/fiscal/fiscal_states.hpp"

#include <algorithm>
#include <cctype>

namespace mervana::service {
namespace {

using nlohmann::json;

constexpr char kModule[] = "Fiscal";

// An absent key and an explicit null both mean "leave the stored value"; an empty string counts as
// given.
bool given(const json& body, const char* key) { return body.contains(key) && !body[key].is_null(); }

// A text key of the form, bounded by what the invoice's layout holds.
void readText(const json& body, const char* key, const char* label, std::size_t most, std::string& into) {
    // Returning here leaves the caller's value as it was loaded, which is what makes a partial
    // save work.
    if (!given(body, key)) return;
    std::string text = optionalText(body, key);
    if (characterCount(text) > most)
        throw ApiError(422, std::string(label) + " deve ter no máximo " + std::to_string(most) + " caracteres.");
    into = std::move(text);
}

// Both bounds are inclusive: a series of 0 or 999 passes, a next number of 0 is refused. The value
// stays 64 bits wide until it has been checked.
void readInt(const json& body, const char* key, const char* label, std::int64_t low, std::int64_t high,
             std::int64_t& into) {
    if (!given(body, key)) return;
    const auto value = optionalInt(body, key);
    // The key is known to be there, so no value means it was not an integer; it is refused rather
    // than ignored.
    if (!value) throw ApiError(422, std::string(label) + " deve ser um número inteiro.");
    if (*value < low || *value > high)
        throw ApiError(422, std::string(label) + " deve estar entre " + std::to_string(low) + " e " +
                                std::to_string(high) + ".");
    into = *value;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which the
// bytes of accented letters can be.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Reads everything from the database, not from a struct the caller changed, so a save must call it
// after its UPDATEs.
json configAnswer(Sql& sql) {
    const FiscalConfig c = loadFiscalConfig(sql);
    // With no certificate installed the certificate fields are empty texts, not nulls, and
    // certificado_configurado is false.
    const auto certificate = sql.one("SELECT subject, serial, valido_ate, cnpj, nome_arquivo FROM fiscal_certificado WHERE id = 1");
    const bool cscSet = sql.exists("SELECT 1 FROM fiscal_config WHERE id = 1 AND csc_selado <> ''");
    return {{"habilitado", c.enabled},
            {"ambiente", c.environment},
            {"producao_disponivel", c.productionAvailable},
            {"modelo", c.model},
            {"serie", c.series},
            {"proximo_numero", c.nextNumber},
            {"inscricao_estadual", c.stateRegistration},
            {"crt", c.crt},
            {"uf", c.uf},
            {"codigo_municipio", c.municipalityCode},
            {"municipio", c.municipality},
            {"logradouro", c.street},
            {"numero", c.number},
            {"complemento", c.complement},
            {"bairro", c.district},
            {"cep", c.cep},
            {"cfop_interno", c.cfopInside},
            {"cfop_interestadual", c.cfopOutside},
            {"natureza_operacao", c.operationNature},
            {"csc_id", c.cscId},
            {"csc_configurado", cscSet},
            {"certificado_configurado", certificate.has_value()},
            {"certificado_subject", certificate ? certificate->text("subject") : ""},
            {"certificado_valido_ate", certificate ? certificate->text("valido_ate") : ""},
            {"certificado_serial", certificate ? certificate->text("serial") : ""},
            {"certificado_cnpj", certificate ? certificate->text("cnpj") : ""},
            {"certificado_nome_arquivo", certificate ? certificate->text("nome_arquivo") : ""}};
}

json readConfig(RequestContext& ctx) {
    Sql sql(ctx.db);
    return configAnswer(sql);
}

json saveConfig(RequestContext& ctx) {
    const json& body = ctx.body();
    Sql sql(ctx.db);
    // The transaction opens before the row is read: the UPDATE writes back loaded columns too, so
    // a change made between the read and the write, to proximo_numero for instance, would be
    // undone.
    WriteTransaction tx(ctx.db);
    FiscalConfig c = loadFiscalConfig(sql);

    if (given(body, "habilitado")) {
        const auto on = optionalBool(body, "habilitado");
        if (!on) throw ApiError(422, "O campo habilitado deve ser verdadeiro ou falso.");
        c.enabled = *on;
    }
    if (given(body, "ambiente")) {
        // Capitals are applied first, so "producao" is taken as PRODUCAO.
        const std::string environment = upper(optionalText(body, "ambiente"));
        if (environment != "HOMOLOGACAO" && environment != "PRODUCAO")
            throw ApiError(422, "O ambiente deve ser HOMOLOGACAO ou PRODUCAO.");
        // Production opens only after an invoice went through the test
        // environment: a wrong setting there would issue real invoices.
        if (environment == "PRODUCAO" && !c.productionAvailable)
            throw ApiError(409, "O ambiente de produção só é liberado depois de uma NF-e autorizada em homologação.");
        c.environment = environment;
    }
    // Wide copies, narrowed to int only after their checks. Narrowed first, 4294967351 would
    // typically wrap to 55 and pass as a valid model.
    std::int64_t model = c.model, series = c.series, crt = c.crt;
    if (given(body, "modelo")) {
        const auto value = optionalInt(body, "modelo");
        if (!value || (*value != 55 && *value != 65)) throw ApiError(422, "O modelo deve ser 55 (NF-e) ou 65 (NFC-e).");
        model = *value;
    }
    readInt(body, "serie", "A série", 0, 999, series);
    readInt(body, "proximo_numero", "O próximo número", 1, 999999999, c.nextNumber);
    readInt(body, "crt", "O CRT", 1, 4, crt);
    c.model = static_cast<int>(model);
    c.series = static_cast<int>(series);
    c.crt = static_cast<int>(crt);
    if (given(body, "uf")) {
        const std::string uf = upper(optionalText(body, "uf"));
        // stateCode gives 0 for an empty text as well, so the state can be changed but not
        // cleared.
        if (stateCode(uf) == 0) throw ApiError(422, "UF do emitente inválida: informe a sigla de um dos 27 estados.");
        c.uf = uf;
    }
    readText(body, "inscricao_estadual", "A inscrição estadual", 14, c.stateRegistration);
    readText(body, "codigo_municipio", "O código IBGE do município", 7, c.municipalityCode);
    readText(body, "municipio", "O município", 60, c.municipality);
    readText(body, "logradouro", "O logradouro", 60, c.street);
    readText(body, "numero", "O número", 60, c.number);
    readText(body, "complemento", "O complemento", 60, c.complement);
    readText(body, "bairro", "O bairro", 60, c.district);
    // Nine characters leave room for eight digits and a hyphen.
    readText(body, "cep", "O CEP", 9, c.cep);
    readText(body, "cfop_interno", "O CFOP dentro do estado", 4, c.cfopInside);
    readText(body, "cfop_interestadual", "O CFOP interestadual", 4, c.cfopOutside);
    readText(body, "natureza_operacao", "A natureza da operação", 60, c.operationNature);
    readText(body, "csc_id", "O identificador do CSC", 6, c.cscId);
    // Checked on the merged value, so a stored id is checked again even when the body leaves it
    // out. An empty id is allowed.
    if (!c.cscId.empty() && !std::all_of(c.cscId.begin(), c.cscId.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        throw ApiError(422, "O identificador do CSC deve ter só números.");
    // The CSC is written only: an absent or empty one leaves the stored code.
    std::string csc;
    readText(body, "csc", "O CSC", 36, csc);

    // producao_disponivel is not among these columns, nor read from the body, so this route cannot
    // open production by itself.
    sql.run("UPDATE fiscal_config SET habilitado = ?, ambiente = ?, modelo = ?, serie = ?, proximo_numero = ?, "
            "inscricao_estadual = ?, crt = ?, uf = ?, codigo_municipio = ?, municipio = ?, logradouro = ?, numero = ?, "
            "complemento = ?, bairro = ?, cep = ?, cfop_interno = ?, cfop_interestadual = ?, natureza_operacao = ?, "
            "csc_id = ?, atualizado_em = ? WHERE id = 1",
            c.enabled, c.environment, c.model, c.series, c.nextNumber, c.stateRegistration, c.crt, c.uf,
            c.municipalityCode, c.municipality, c.street, c.number, c.complement, c.district, c.cep, c.cfopInside,
            c.cfopOutside, c.operationNature, c.cscId, storedNow());
    // A separate UPDATE, so saving other settings does not wipe the stored code. It shares the
    // transaction, and a failure while sealing leaves before the commit.
    if (!csc.empty()) sql.run("UPDATE fiscal_config SET csc_selado = ? WHERE id = 1", sealCsc(ctx.config.dataDir, csc));
    // Neither the certificate's password nor the CSC ever reach the log.
    logActivity(ctx, {kModule, "Configuração fiscal salva", "",
                      std::string("Módulo fiscal ") + (c.enabled ? "ligado" : "desligado") + ", " + c.environment +
                          ", modelo " + std::to_string(c.model) + ", série " + std::to_string(c.series) +
                          ", próximo número " + std::to_string(c.nextNumber) + (csc.empty() ? "" : ", CSC trocado"),
                      std::nullopt});
    // Read back before the commit through the same database handle, so the answer shows the new
    // values and a failure here still leaves the save uncommitted.
    json answer = configAnswer(sql);
    tx.commit();
    return answer;
}

}  // namespace

// The handlers check no role themselves; the Access given here is what restricts them.
void addFiscalConfigRoutes(Router& router) {
    router.add("GET", "/fiscal/config", Access::administrator(), readConfig);
    router.add("PUT", "/fiscal/config", Access::administrator(), saveConfig);
}

}  // namespace mervana::service
