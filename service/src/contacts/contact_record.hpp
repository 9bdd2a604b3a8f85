#pragma once
// The contact record (a client or a supplier) as the contact form sends it:
// read, checked field by field (422 naming the field), written, and read
// back as the lists answer it.

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace mervana::service {

// Which of the two lists: the stored tipo and the words its messages use.
struct ContactKind {
    const char* tipo;     // "CLIENTE" or "FORNECEDOR"
    const char* noun;     // "cliente" or "fornecedor"
    const char* notFound;  // the 404's detail
};
extern const ContactKind kClientKind;
extern const ContactKind kSupplierKind;

struct ContactRecord {
    std::string nome, tipoPessoa, documento, rgIe, telefone, telefone2, celular, email;
    std::string cep, logradouro, numero, complemento, bairro, cidade, uf, codigoMunicipio;
    Cents limiteCredito = 0;
    bool creditoIlimitado = false;
    std::string condicaoPagamento, categoriaFinanceira;
    std::optional<std::int64_t> vendedorId;
    std::string observacao;
    bool ativo = true;
};

// Every check that needs only the body; the document by its check digits.
ContactRecord readContactRecord(const nlohmann::json& body);

// The checks against the stored data: the linked seller exists, and no other
// contact of the same list has the same document digits. `self` is the
// contact being edited (none on create).
void checkAgainstContacts(Sql& sql, const ContactKind& kind, const ContactRecord& record,
                          std::optional<std::int64_t> self);

std::int64_t insertContact(Sql& sql, const ContactKind& kind, const ContactRecord& record);
void updateContact(Sql& sql, std::int64_t id, const ContactRecord& record);

struct ContactFilter {
    std::string search;          // empty: no search
    bool withInactive = false;
    std::optional<std::int64_t> id;  // one contact only
};

// The records of one list by name, every key of the form plus `vendedor`
// (the linked seller's name, "" when none).
nlohmann::json contactRecords(Sql& sql, const ContactKind& kind, const ContactFilter& filter);

}  // namespace mervana::service
