/*
 * Checks that a record another one points to exists, is of the right kind and is active, throwing
 * a 422 with the kind's own wording if not.
 */
#include "service/src/contacts/linked_record.hpp"

#include "service/src/core/api_error.hpp"

#include <string>

namespace mervana::service {

const LinkKind kLinkClient{"contatos", "CLIENTE", "Cliente não encontrado.", "O cliente"};
const LinkKind kLinkSupplier{"contatos", "FORNECEDOR", "Fornecedor não encontrado.", "O fornecedor"};
const LinkKind kLinkMainSupplier{"contatos", "FORNECEDOR", "Fornecedor principal não encontrado.", "O fornecedor"};
// The null tipo makes checkLink look up by id alone.
const LinkKind kLinkSeller{"vendedores", nullptr, "Vendedor não encontrado.", "O vendedor"};

void checkLink(Sql& sql, const LinkKind& kind, std::optional<std::int64_t> chosen,
               std::optional<std::int64_t> held) {
    if (!chosen) return;
    // The table and kind are this file's constants, never the request's.
    const std::string select = std::string("SELECT nome, ativo FROM ") + kind.table + " WHERE id = ?";
    const auto row = kind.tipo ? sql.one(select + " AND tipo = ?", *chosen, kind.tipo) : sql.one(select, *chosen);
    if (!row) throw ApiError(422, kind.notFound);
    // An inactive record passes only if it is the one already held: chosen 5 with held 5 is kept,
    // while an empty held equals no choice.
    if (!row->flag("ativo") && chosen != held)
        throw ApiError(422, std::string(kind.noun) + " " + row->text("nome") + " está inativo.");
}

}  // namespace mervana::service
