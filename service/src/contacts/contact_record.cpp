/*
 * Turns the contact form's body into a ContactRecord, checks it, writes it to contatos and reads
 * contacts back as JSON. Checking has two stages: readContactRecord needs only the body and stops
 * at the first bad field, while checkAgainstContacts queries the stored sellers and documents, so
 * callers run both before a write. Insert and update share one column list and one value list,
 * matched by position. Clients and suppliers live in the same table, and the kind's tipo keeps
 * them apart in the duplicate check and in the lists.
 */
#include "service/src/contacts/contact_record.hpp"

#include "service/src/contacts/document_number.hpp"
#include "service/src/contacts/linked_record.hpp"
#include "service/src/core/api_error.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/search_fold.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace mervana::service {

const ContactKind kClientKind{"CLIENTE", "cliente", "Cliente não encontrado."};
const ContactKind kSupplierKind{"FORNECEDOR", "fornecedor", "Fornecedor não encontrado."};

namespace {

using nlohmann::json;

// The 26 states and the Federal District.
constexpr std::array<std::string_view, 27> kStates = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO",
                                                      "MA", "MT", "MS", "MG", "PA", "PB", "PR", "PE", "PI",
                                                      "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};
// The empty entry is what lets a contact have no payment term. The match is exact, so "30 dias" in
// small letters is refused.
constexpr std::array<std::string_view, 7> kPaymentTerms = {"", "À VISTA", "7 DIAS", "15 DIAS", "30 DIAS", "30/60",
                                                           "PERSONALIZADO"};

template <std::size_t N>
bool oneOf(const std::string& value, const std::array<std::string_view, N>& allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// The label opens the error sentence, so it is given with its article and a capital, as in "O
// CEP". The limit is compared with characterCount, not with the string's size in bytes, because an
// accented letter takes more than one byte in UTF-8.
std::string boundedText(const json& body, const char* key, const char* label, std::size_t max) {
    std::string text = optionalText(body, key);
    if (characterCount(text) > max)
        throw ApiError(422, std::string(label) + " deve ter no máximo " + std::to_string(max) + " caracteres.");
    return text;
}

// True for an empty text as well, which is how a missing city code passes.
bool allDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Something before one @ and a dotted domain after it, no blanks: enough to
// catch a telephone typed in the e-mail field, not a full address check.
bool plausibleEmail(const std::string& email) {
    const auto at = email.find('@');
    if (at == 0 || at == std::string::npos || email.find('@', at + 1) != std::string::npos) return false;
    // Starting two places after the @ demands at least one character before the dot: in "a@.com"
    // the @ is at 1, the search starts at 3 and finds no dot. The next line refuses "a@b.", where
    // the dot found is the last character.
    const auto dot = email.find('.', at + 2);
    if (dot == std::string::npos || dot + 1 >= email.size()) return false;
    return std::none_of(email.begin(), email.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // the bytes of accented letters are where char is signed.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The columns the form writes, in the order of the values below.
constexpr const char* kColumns[] = {
    "nome", "tipo_pessoa", "documento", "documento_digitos", "rg_ie", "telefone", "telefone2", "celular", "email",
    "cep", "logradouro", "numero", "complemento", "bairro", "cidade", "uf", "codigo_municipio", "limite_credito",
    "credito_ilimitado", "condicao_pagamento", "categoria_financeira", "vendedor_id", "observacao", "ativo"};

// One value for each entry of kColumns, in the same order; a field added to only one of the two
// shifts the values or breaks the statement. The digits are derived here from the document, so
// both columns change together: "123.456.789-09" is stored as typed and also as "12345678909".
std::vector<SqlValue> values(const ContactRecord& r) {
    return {r.nome, r.tipoPessoa, r.documento, documentDigits(r.documento), r.rgIe, r.telefone, r.telefone2,
            r.celular, r.email, r.cep, r.logradouro, r.numero, r.complemento, r.bairro, r.cidade, r.uf,
            r.codigoMunicipio, r.limiteCredito, sqlValue(r.creditoIlimitado), r.condicaoPagamento,
            r.categoriaFinanceira, sqlValue(r.vendedorId), r.observacao, sqlValue(r.ativo)};
}

}  // namespace

ContactRecord readContactRecord(const json& body) {
    ContactRecord r;
    r.nome = requiredText(body, "nome", "o nome");
    if (characterCount(r.nome) > 150) throw ApiError(422, "O nome deve ter no máximo 150 caracteres.");
    r.tipoPessoa = optionalText(body, "tipo_pessoa");
    if (r.tipoPessoa.empty()) r.tipoPessoa = "FISICA";
    if (r.tipoPessoa != "FISICA" && r.tipoPessoa != "JURIDICA")
        throw ApiError(422, "Tipo de pessoa inválido: use FISICA ou JURIDICA.");
    r.documento = boundedText(body, "documento", "O CPF/CNPJ", 20);
    // The document is optional; once given, the type of person decides whether it is checked as a
    // CPF or as a CNPJ.
    if (!r.documento.empty()) {
        if (r.tipoPessoa == "FISICA" && !validCpf(r.documento))
            throw ApiError(422, "CPF inválido: confira os dígitos.");
        if (r.tipoPessoa == "JURIDICA" && !validCnpj(r.documento))
            throw ApiError(422, "CNPJ inválido: confira os dígitos.");
    }
    r.rgIe = boundedText(body, "rg_ie", "O RG/Inscrição Estadual", 20);
    r.telefone = boundedText(body, "telefone", "O telefone principal", 20);
    r.telefone2 = boundedText(body, "telefone2", "O telefone 2", 20);
    r.celular = boundedText(body, "celular", "O celular", 20);
    r.email = boundedText(body, "email", "O e-mail", 150);
    if (!r.email.empty() && !plausibleEmail(r.email)) throw ApiError(422, "E-mail inválido: " + r.email + ".");
    r.cep = boundedText(body, "cep", "O CEP", 10);
    r.logradouro = boundedText(body, "logradouro", "O logradouro", 150);
    r.numero = boundedText(body, "numero", "O número", 20);
    r.complemento = boundedText(body, "complemento", "O complemento", 80);
    r.bairro = boundedText(body, "bairro", "O bairro", 80);
    r.cidade = boundedText(body, "cidade", "A cidade", 80);
    // Raised to capitals before the comparison, so "sp" is accepted and stored as "SP".
    r.uf = upper(optionalText(body, "uf"));
    if (!r.uf.empty() && !oneOf(r.uf, kStates)) throw ApiError(422, "UF inválida: use a sigla de um estado, como SP.");
    r.codigoMunicipio = optionalText(body, "codigo_municipio");
    // Counting bytes is enough here, since a text that passes has only digits, one byte each.
    if (r.codigoMunicipio.size() > 7 || !allDigits(r.codigoMunicipio))
        throw ApiError(422, "O código IBGE do município deve ter no máximo 7 dígitos, só números.");
    r.limiteCredito = optionalMoney(body, "limite_credito", "o limite de crédito").value_or(0);
    r.creditoIlimitado = optionalBool(body, "credito_ilimitado").value_or(false);
    r.condicaoPagamento = optionalText(body, "condicao_pagamento");
    if (!oneOf(r.condicaoPagamento, kPaymentTerms))
        throw ApiError(422, "Condição de pagamento inválida: use À VISTA, 7 DIAS, 15 DIAS, 30 DIAS, 30/60, "
                            "PERSONALIZADO ou nenhuma.");
    r.categoriaFinanceira = boundedText(body, "categoria_financeira", "A categoria financeira", 80);
    r.vendedorId = optionalInt(body, "vendedor_id");
    r.observacao = boundedText(body, "observacao", "A observação", 2000);
    // No value counts as active. An update writes every column, so the form has to send false
    // again each time it edits an inactive contact, or the contact becomes active.
    r.ativo = optionalBool(body, "ativo").value_or(true);
    return r;
}

void checkAgainstContacts(Sql& sql, const ContactKind& kind, const ContactRecord& r,
                          std::optional<std::int64_t> self) {
    // The seller the contact already has, if any. checkLink accepts that one even when inactive,
    // so other fields can be edited without first replacing the seller. On create there is nothing
    // to look up and it stays empty.
    std::optional<std::int64_t> heldSeller;
    if (const auto stored = self ? sql.one("SELECT vendedor_id FROM contatos WHERE id = ?", *self) : std::nullopt;
        stored && !stored->isNull("vendedor_id"))
        heldSeller = stored->integer("vendedor_id");
    checkLink(sql, kLinkSeller, r.vendedorId, heldSeller);
    // The same person typed with or without dots is the same document.
    const std::string digits = documentDigits(r.documento);
    // Contacts without a document never count as duplicates of one another.
    if (digits.empty()) return;
    // Searches only the same list, so one person may be both a client and a supplier, and inactive
    // contacts count too. On create, 0 stands in for the id to leave out. If several match, the
    // message names the one with the lowest id.
    const auto other = sql.one("SELECT id, nome FROM contatos WHERE tipo = ? AND documento_digitos = ? AND id <> ? "
                               "ORDER BY id",
                               kind.tipo, digits, self.value_or(0));
    if (other)
        throw ApiError(409, std::string("Já existe um ") + kind.noun + " com este documento: " + other->text("nome") +
                                " (#" + std::to_string(other->integer("id")) + ").");
}

std::int64_t insertContact(Sql& sql, const ContactKind& kind, const ContactRecord& record) {
    // Three marks for the columns the form does not send, then one more for each entry of
    // kColumns.
    std::string names = "tipo, criado_em, atualizado_em", marks = "?, ?, ?";
    for (const char* column : kColumns) {
        names += std::string(", ") + column;
        marks += ", ?";
    }
    const std::string now = storedNow();
    // Both times take the same value, so a new contact's creation and update times are equal.
    std::vector<SqlValue> bound = {std::string(kind.tipo), now, now};
    const auto own = values(record);
    bound.insert(bound.end(), own.begin(), own.end());
    sql.rows("INSERT INTO contatos (" + names + ") VALUES (" + marks + ")", bound);
    return sql.connection().getLastInsertRowid();
}

void updateContact(Sql& sql, std::int64_t id, const ContactRecord& record) {
    std::string sets = "atualizado_em = ?";
    for (const char* column : kColumns) sets += std::string(", ") + column + " = ?";
    // Bound in the order of the statement: the time, the form's values, and the id last for the
    // WHERE. Neither tipo nor criado_em is set, so an edit keeps both.
    std::vector<SqlValue> bound = {storedNow()};
    const auto own = values(record);
    bound.insert(bound.end(), own.begin(), own.end());
    bound.emplace_back(id);
    sql.rows("UPDATE contatos SET " + sets + " WHERE id = ?", bound);
}

json contactRecords(Sql& sql, const ContactKind& kind, const ContactFilter& filter) {
    std::string where = "c.tipo = ?";
    // Each condition added to the text below adds its values here in the same step, which keeps
    // marks and values aligned.
    std::vector<SqlValue> bound = {std::string(kind.tipo)};
    if (filter.id) {
        where += " AND c.id = ?";
        bound.emplace_back(*filter.id);
    }
    if (!filter.withInactive) where += " AND c.ativo = 1";
    if (!filter.search.empty()) {
        // Name, e-mail and city as people type them (no accents, any case);
        // the document, telephones and mobile as written; and a search made
        // of digits and separators also finds the document by its digits,
        // so "12345678909" finds "123.456.789-09".
        const std::string folded = likeContaining(foldForSearch(filter.search));
        const std::string typed = likeContaining(filter.search);
        where += " AND (mv_fold(c.nome) LIKE ? ESCAPE '\\' OR mv_fold(c.email) LIKE ? ESCAPE '\\' "
                 "OR mv_fold(c.cidade) LIKE ? ESCAPE '\\' OR c.documento LIKE ? ESCAPE '\\' "
                 "OR c.telefone LIKE ? ESCAPE '\\' OR c.celular LIKE ? ESCAPE '\\'";
        // Three folded patterns for the columns passed through mv_fold, then three as typed for
        // the plain ones. The whole OR group sits in parentheses; without them a match on an
        // e-mail would ignore the tipo, id and active conditions.
        bound.insert(bound.end(), {folded, folded, folded, typed, typed, typed});
        const std::string digits = documentDigits(filter.search);
        // A search such as "rua 12" holds a letter, so its 12 is not looked for inside documents.
        // The test for digits covers a lone "-", whose empty digit text would be contained in
        // every document.
        const bool documentLike = std::all_of(filter.search.begin(), filter.search.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '/' || c == ' ';
        });
        if (!digits.empty() && documentLike) {
            where += " OR c.documento_digitos LIKE ? ESCAPE '\\'";
            bound.emplace_back(likeContaining(digits));
        }
        where += ")";
    }
    // The LEFT JOIN keeps contacts that have no seller, and COALESCE gives them an empty name. The
    // id settles the order between equal names.
    return sql.records(JsonShape().money({"limite_credito"}).flags({"ativo", "credito_ilimitado"}),
                       "SELECT c.id, c.nome, c.tipo_pessoa, c.documento, c.rg_ie, c.telefone, c.telefone2, c.celular, "
                       "c.email, c.cep, c.logradouro, c.numero, c.complemento, c.bairro, c.cidade, c.uf, "
                       "c.codigo_municipio, c.limite_credito, c.credito_ilimitado, c.condicao_pagamento, "
                       "c.categoria_financeira, c.vendedor_id, COALESCE(s.nome, '') AS vendedor, c.observacao, "
                       "c.ativo FROM contatos c LEFT JOIN vendedores s ON s.id = c.vendedor_id WHERE " +
                           where + " ORDER BY c.nome COLLATE NOCASE, c.id",
                       bound);
}

}  // namespace mervana::service
