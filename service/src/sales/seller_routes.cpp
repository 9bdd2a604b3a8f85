/*
 * Answers the seller list, creates and updates sellers, and wires the commission report's route. A
 * write first goes through readSeller, which turns the JSON body into a checked SellerRecord
 * holding hundredths of a percent and cents. Then the user's right to the seller's terms and to
 * its unit is checked, the row is written and the activity logged. Creating compares the terms
 * with SellerRecord's defaults, updating with the stored row read in the same transaction. A
 * refusal is thrown as an ApiError before the commit, so nothing of the request is kept.
 */
#include "service/src/sales/seller_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/contacts/document_number.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/sales/commissions.hpp"
#include "service/src/sales/sellers.hpp"

#include <cctype>
#include <cmath>
#include <optional>
#include <string>

namespace mervana::service {
namespace {

using nlohmann::json;

constexpr char kModule[] = "Vendedores";
// Both limits are compared with characterCount, not with the string's size in bytes; the longer
// one applies to observacao alone.
constexpr std::size_t kMaxText = 120;
constexpr std::size_t kMaxNote = 2000;
// R$ 10.000.000,00: a limit or a goal above it is a typing mistake.
constexpr Cents kMaxSellerAmount = 1'000'000'000;

// The record as the screens read it: percentages in percent, amounts in
// reais, the two switches as booleans and the unit's name twice (the list
// reads one or the other).
constexpr char kSellerColumns[] =
    "SELECT v.id, v.codigo_interno, v.nome, v.tipo_pessoa, v.documento, v.rg_ie, v.telefone, v.celular, v.email, "
    "v.cep, v.logradouro, v.numero, v.complemento, v.bairro, v.cidade, v.uf, v.comissao_pct, v.comissao_max_pct, "
    "v.desconto_max_pct, v.limite_venda_prazo, v.meta_mensal, v.lista_preco, v.permite_venda_prazo, v.unidade_id, "
    "COALESCE(u.nome, '') AS unidade_nome, COALESCE(u.nome, '') AS unidade, v.ativo, v.observacao "
    "FROM vendedores v LEFT JOIN unidades u ON u.id = v.unidade_id ";

const JsonShape kSellerShape =
    JsonShape().flags({"ativo", "permite_venda_prazo"}).money({"limite_venda_prazo", "meta_mensal"});

// The percentages are stored as whole hundredths, so they are overwritten here after the shape has
// handled switches and amounts: a stored 1250 goes out as 12.5. percentage() does the reverse on
// the way in.
json sellerRecord(const Row& row) {
    json record = row.json(kSellerShape);
    for (const char* key : {"comissao_pct", "comissao_max_pct", "desconto_max_pct"})
        record[key] = static_cast<double>(row.integer(key)) / 100.0;
    return record;
}

// Every seller the unit may sell with, those of every unit included;
// inactive ones too, since the list shows the "Ativo" column (the selling
// screens leave them out).
json sellerList(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    json out = json::array();
    // The id breaks ties between equal names, so the order stays the same from one call to the
    // next. Sellers without a unit survive the LEFT JOIN of kSellerColumns, with an empty unit
    // name.
    Sql(ctx.db).each(std::string(kSellerColumns) +
                         "WHERE v.unidade_id = ? OR v.unidade_id IS NULL ORDER BY v.nome COLLATE NOCASE, v.id",
                     [&](const Row& row) { out.push_back(sellerRecord(row)); }, unit);
    return out;
}

// A seller as a request gives it, before it is stored. The defaults matter beyond initialisation:
// newSeller passes an untouched record to requireTermsRight as the terms anyone who may create a
// seller can give. They must therefore match what readSeller fills in for absent fields, or a
// plain creation would be refused.
struct SellerRecord {
    // Empty means the seller serves every unit.
    std::optional<std::int64_t> unit;
    std::string codigoInterno, nome, tipoPessoa, documento, rgIe, telefone, celular, email;
    std::string cep, logradouro, numero, complemento, bairro, cidade, uf, listaPreco, observacao;
    // Hundredths of a percent, 0 to 10000. A comissaoMaxPct of 0 sets no ceiling on the
    // commission, while a descontoMaxPct of 0 makes checkSellerDeal refuse any discount.
    std::int64_t comissaoPct = 0, comissaoMaxPct = 0, descontoMaxPct = 0;
    // In cents; a limiteVendaPrazo of 0 means checkSellerDeal applies no limit to sales on
    // account.
    Cents limiteVendaPrazo = 0, metaMensal = 0;
    bool permiteVendaPrazo = true, ativo = true;
};

std::string boundedText(const json& body, const char* key, const char* label, std::size_t max = kMaxText) {
    std::string text = optionalText(body, key);
    if (characterCount(text) > max)
        throw ApiError(422, std::string(label) + " deve ter no máximo " + std::to_string(max) + " caracteres.");
    return text;
}

// A percentage in hundredths of a percent: 0 to 100, at most two decimals
// (what the form's step allows), missing or null as 0.
std::int64_t percentage(const json& body, const char* key, const char* label) {
    const double value = optionalNumber(body, key).value_or(0.0);
    // Written as a negated range so that NaN, for which each comparison is false, is refused too
    // and never reaches llround.
    if (!(value >= 0.0 && value <= 100.0))
        throw ApiError(422, std::string(label) + " deve estar entre 0 e 100%.");
    const double scaled = value * 100.0;
    const auto hundredths = static_cast<std::int64_t>(std::llround(scaled));
    // Binary fractions are rarely exact, so a tiny difference is let through: 0.07 * 100 comes out
    // a hair above 7 and is kept as 7. A third decimal misses by far more: 12.345 scales to about
    // 1234.5, half a unit from any whole number, and is refused.
    if (std::fabs(scaled - static_cast<double>(hundredths)) > 1e-6)
        throw ApiError(422, std::string(label) + " aceita no máximo duas casas decimais.");
    return hundredths;
}

// A missing amount counts as 0; exactly kMaxSellerAmount is still accepted.
Cents amount(const json& body, const char* key, const char* label) {
    const Cents value = optionalMoney(body, key, label).value_or(0);
    if (value > kMaxSellerAmount)
        throw ApiError(422, std::string("O campo ") + key + " deve ser de no máximo " + reaisText(kMaxSellerAmount) + ".");
    return value;
}

// Checks the body alone, without the database, so the callers run it before opening their
// transaction. The first field that fails ends it. Absent optional fields come out as empty, 0 or
// their default, never as "unchanged", so an update has to send the whole record.
SellerRecord readSeller(const json& body) {
    SellerRecord s;
    s.nome = requiredText(body, "nome", "o nome do vendedor");
    if (characterCount(s.nome) > kMaxText)
        throw ApiError(422, "O nome deve ter no máximo " + std::to_string(kMaxText) + " caracteres.");
    s.codigoInterno = boundedText(body, "codigo_interno", "O código interno");
    s.tipoPessoa = optionalText(body, "tipo_pessoa");
    if (s.tipoPessoa.empty()) s.tipoPessoa = "FISICA";
    if (s.tipoPessoa != "FISICA" && s.tipoPessoa != "JURIDICA")
        throw ApiError(422, "Tipo de pessoa inválido: use FISICA ou JURIDICA.");
    s.documento = boundedText(body, "documento", "O CPF / CNPJ");
    // The document may be left out, but one that is given must pass as either a CPF or a CNPJ,
    // whatever tipo_pessoa says. It is kept as sent, not reformatted.
    if (!s.documento.empty() && !validCpf(s.documento) && !validCnpj(s.documento))
        throw ApiError(422, "CPF / CNPJ inválido: " + s.documento + ".");
    s.rgIe = boundedText(body, "rg_ie", "O RG / IE");
    s.telefone = boundedText(body, "telefone", "O telefone");
    s.celular = boundedText(body, "celular", "O celular");
    s.email = boundedText(body, "email", "O e-mail");
    s.cep = boundedText(body, "cep", "O CEP");
    s.logradouro = boundedText(body, "logradouro", "O logradouro");
    s.numero = boundedText(body, "numero", "O número");
    s.complemento = boundedText(body, "complemento", "O complemento");
    s.bairro = boundedText(body, "bairro", "O bairro");
    s.cidade = boundedText(body, "cidade", "A cidade");
    s.uf = optionalText(body, "uf");
    // Upper-cased before the check, so "sp" is accepted and stored as "SP". The casts to unsigned
    // char are needed because toupper and isalpha are undefined for negative char values, which
    // accented letters can produce.
    for (auto& c : s.uf) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!s.uf.empty() && (s.uf.size() != 2 || !std::isalpha(static_cast<unsigned char>(s.uf[0])) ||
                          !std::isalpha(static_cast<unsigned char>(s.uf[1]))))
        throw ApiError(422, "A UF deve ter duas letras.");
    s.listaPreco = boundedText(body, "lista_preco", "A lista de preço");
    s.observacao = boundedText(body, "observacao", "A observação", kMaxNote);
    s.comissaoPct = percentage(body, "comissao_pct", "A comissão padrão");
    s.comissaoMaxPct = percentage(body, "comissao_max_pct", "A comissão máxima");
    s.descontoMaxPct = percentage(body, "desconto_max_pct", "O desconto máximo");
    // Compared only when a maximum is set: 5% with a maximum of 4% is refused, while 5% with a
    // maximum of 0 passes, as does a commission equal to its maximum.
    if (s.comissaoMaxPct > 0 && s.comissaoPct > s.comissaoMaxPct)
        throw ApiError(422, "A comissão padrão (" + percentText(s.comissaoPct) + ") não pode passar da comissão máxima (" +
                                percentText(s.comissaoMaxPct) + ").");
    s.limiteVendaPrazo = amount(body, "limite_venda_prazo", "o limite de venda a prazo");
    s.metaMensal = amount(body, "meta_mensal", "a meta mensal");
    // A record without the switches keeps them on, as the form shows them.
    s.permiteVendaPrazo = optionalBool(body, "permite_venda_prazo").value_or(true);
    s.ativo = optionalBool(body, "ativo").value_or(true);
    // Left empty, this asks for a seller of every unit, which checkSellerUnit grants only to some
    // users.
    s.unit = optionalInt(body, "unidade_id");
    return s;
}

// What the business grants a seller: set only by who manages sellers, so no
// salesperson or cashier raises their own commission or discount.
constexpr char kManageSellers[] = "vendedores_gerenciar";

// One guarded term: the name shown in the refusal and the test of whether two records agree on it.
struct Term {
    const char* label;
    bool (*same)(const SellerRecord&, const SellerRecord&);
};

// A term added here must also be read by storedTerms and by the SELECT in updateSeller; otherwise
// an update would compare it with the default instead of the stored value. The order is the order
// of the names in the message.
const Term kTerms[] = {
    {"comissão padrão", [](const SellerRecord& a, const SellerRecord& b) { return a.comissaoPct == b.comissaoPct; }},
    {"comissão máxima",
     [](const SellerRecord& a, const SellerRecord& b) { return a.comissaoMaxPct == b.comissaoMaxPct; }},
    {"desconto máximo",
     [](const SellerRecord& a, const SellerRecord& b) { return a.descontoMaxPct == b.descontoMaxPct; }},
    {"venda a prazo",
     [](const SellerRecord& a, const SellerRecord& b) { return a.permiteVendaPrazo == b.permiteVendaPrazo; }},
    {"limite de venda a prazo",
     [](const SellerRecord& a, const SellerRecord& b) { return a.limiteVendaPrazo == b.limiteVendaPrazo; }},
    {"meta mensal", [](const SellerRecord& a, const SellerRecord& b) { return a.metaMensal == b.metaMensal; }},
};

// 403 naming the terms that differ from `before` (a new seller: the
// defaults), unless the user manages sellers.
void requireTermsRight(RequestContext& ctx, const SellerRecord& s, const SellerRecord& before) {
    // Whoever lacks the right may still save a seller whose terms stay as they were. With a stored
    // commission of 500, sending 5% passes, but sending 7% or leaving the field out (read as 0) is
    // refused and names "comissão padrão".
    if (ctx.signedIn().may(kManageSellers)) return;
    std::string changed;
    for (const auto& term : kTerms)
        if (!term.same(s, before)) changed += (changed.empty() ? "" : ", ") + std::string(term.label);
    if (!changed.empty())
        throw ApiError(403, "Sem permissão para definir comissões e limites de vendedores (" + changed + ").");
}

bool reachesEveryUnit(const User& user) { return user.isAdmin() || user.todasUnidades; }

// A seller of every unit serves stores the user may not see: only who
// reaches every unit gives a seller every unit.
void checkSellerUnit(RequestContext& ctx, Sql& sql, const SellerRecord& s) {
    if (!s.unit) {
        if (!reachesEveryUnit(ctx.signedIn()))
            throw ApiError(403, "Somente quem acessa todas as unidades pode atribuir um vendedor a todas as unidades.");
        return;
    }
    // An unknown unit is answered here with its own message, before the user's access to it is
    // examined.
    if (!sql.exists("SELECT 1 FROM unidades WHERE id = ?", *s.unit)) throw ApiError(422, "Unidade não encontrada.");
    ctx.requireUnit(*s.unit);
}

// The stored terms of a seller, as the record holds them.
SellerRecord storedTerms(const Row& row) {
    // Fills in the six terms of kTerms and nothing else, so the result is fit only for comparison
    // in requireTermsRight.
    SellerRecord s;
    s.comissaoPct = row.integer("comissao_pct");
    s.comissaoMaxPct = row.integer("comissao_max_pct");
    s.descontoMaxPct = row.integer("desconto_max_pct");
    s.permiteVendaPrazo = row.flag("permite_venda_prazo");
    s.limiteVendaPrazo = row.integer("limite_venda_prazo");
    s.metaMensal = row.integer("meta_mensal");
    return s;
}

json newSeller(RequestContext& ctx) {
    const SellerRecord s = readSeller(ctx.body());
    // A new seller has no stored terms, so the defaults stand in: no commission, discount, limit
    // or goal, and sales on account allowed.
    requireTermsRight(ctx, s, SellerRecord{});
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    // Inside the transaction, so that the unit found here is still there when the row is inserted.
    checkSellerUnit(ctx, sql, s);
    // Read once so that criado_em and atualizado_em of a new seller are identical.
    const std::string now = storedNow();
    // Values are bound by position: the arguments must follow the column list exactly, with one
    // placeholder for each.
    const auto id = sql.insert(
        "INSERT INTO vendedores (unidade_id, codigo_interno, nome, tipo_pessoa, documento, rg_ie, telefone, celular, "
        "email, cep, logradouro, numero, complemento, bairro, cidade, uf, comissao_pct, comissao_max_pct, "
        "desconto_max_pct, limite_venda_prazo, meta_mensal, lista_preco, permite_venda_prazo, ativo, observacao, "
        "criado_em, atualizado_em) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        s.unit, s.codigoInterno, s.nome, s.tipoPessoa, s.documento, s.rgIe, s.telefone, s.celular, s.email, s.cep,
        s.logradouro, s.numero, s.complemento, s.bairro, s.cidade, s.uf, s.comissaoPct, s.comissaoMaxPct,
        s.descontoMaxPct, s.limiteVendaPrazo, s.metaMensal, s.listaPreco, s.permiteVendaPrazo, s.ativo, s.observacao,
        now, now);
    // Called before the commit, so if it throws, the seller is not committed either.
    logActivity(ctx, {kModule, "Vendedor cadastrado", std::to_string(id), "Vendedor #" + std::to_string(id) + ": " + s.nome,
                      s.unit});
    tx.commit();
    ctx.status = 201;
    return {{"id", id}};
}

json updateSeller(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    const SellerRecord s = readSeller(ctx.body());
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    // A seller of a unit the user cannot reach is answered as none at all.
    const auto current = sql.one("SELECT nome, unidade_id, comissao_pct, comissao_max_pct, desconto_max_pct, "
                                 "permite_venda_prazo, limite_venda_prazo, meta_mensal FROM vendedores WHERE id = ?",
                                 id);
    if (!current || (!current->isNull("unidade_id") && !ctx.signedIn().reaches(current->integer("unidade_id"))))
        throw ApiError(404, "Vendedor não encontrado.");
    // One who serves every unit is no one unit's to change or take over.
    if (current->isNull("unidade_id") && !reachesEveryUnit(ctx.signedIn()))
        throw ApiError(403, "O vendedor " + current->text("nome") +
                                " atende todas as unidades: somente quem acessa todas as unidades pode alterá-lo.");
    // Needs the row read above in this same transaction; comparing with an earlier read could miss
    // a change to the terms made in between.
    requireTermsRight(ctx, s, storedTerms(*current));
    // The checks above concern the unit the seller has now, this one the unit requested. Moving a
    // seller from unit 1 to unit 2 therefore takes access to both.
    checkSellerUnit(ctx, sql, s);
    // Replaces every editable column with the record's value and leaves criado_em alone; the id is
    // bound last, for the WHERE.
    sql.run("UPDATE vendedores SET unidade_id = ?, codigo_interno = ?, nome = ?, tipo_pessoa = ?, documento = ?, "
            "rg_ie = ?, telefone = ?, celular = ?, email = ?, cep = ?, logradouro = ?, numero = ?, complemento = ?, "
            "bairro = ?, cidade = ?, uf = ?, comissao_pct = ?, comissao_max_pct = ?, desconto_max_pct = ?, "
            "limite_venda_prazo = ?, meta_mensal = ?, lista_preco = ?, permite_venda_prazo = ?, ativo = ?, "
            "observacao = ?, atualizado_em = ? WHERE id = ?",
            s.unit, s.codigoInterno, s.nome, s.tipoPessoa, s.documento, s.rgIe, s.telefone, s.celular, s.email, s.cep,
            s.logradouro, s.numero, s.complemento, s.bairro, s.cidade, s.uf, s.comissaoPct, s.comissaoMaxPct,
            s.descontoMaxPct, s.limiteVendaPrazo, s.metaMensal, s.listaPreco, s.permiteVendaPrazo, s.ativo,
            s.observacao, storedNow(), id);
    logActivity(ctx, {kModule, "Vendedor alterado", std::to_string(id),
                      "Vendedor #" + std::to_string(id) + ": " + s.nome + (s.ativo ? "" : " (inativo)"), s.unit});
    tx.commit();
    return {{"id", id}};
}

}  // namespace

// The rights listed here only open the routes. Setting terms also takes vendedores_gerenciar, and
// units are checked inside the handlers, since both depend on the body or the stored row.
void addSellerRoutes(Router& router) {
    router.add("GET", "/vendedores", Access::needs({"vendas_ver", "pdv_vender", "clientes_ver"}), sellerList);
    router.add("GET", "/vendedores/comissoes", Access::needs({"relatorios_ver"}), commissionReport);
    router.add("POST", "/vendedores", Access::needs({"clientes_cadastrar"}), newSeller);
    router.add("PUT", "/vendedores/{id}", Access::needs({"clientes_editar"}), updateSeller);
}

}  // namespace mervana::service
