#pragma once
// A record's link to a client, a supplier or a seller, checked the same way
// by every write: the linked record must exist and be of its kind, and a
// new link must be to an active one. A link the record already holds stays
// allowed after its target is deactivated, so that editing something else
// (an account's due date, a product's price) never forces the user to
// unlink it or refuses the edit.

#include "service/src/db/sql.hpp"

#include <cstdint>
#include <optional>

namespace mervana::service {

struct LinkKind {
    const char* table;     // "contatos" or "vendedores"
    const char* tipo;      // the contact's tipo, or nullptr for a seller
    const char* notFound;  // the 422's detail when there is no such record
    const char* noun;      // "O cliente", as the refusal of an inactive one starts
};
extern const LinkKind kLinkClient;
extern const LinkKind kLinkSupplier;
extern const LinkKind kLinkMainSupplier;
extern const LinkKind kLinkSeller;

// `chosen` is the id the body sends (none: no link), `held` the one the
// record stored before this write (none for a new record). An inactive
// chosen one is refused ("O cliente Ana está inativo.") unless held.
void checkLink(Sql& sql, const LinkKind& kind, std::optional<std::int64_t> chosen,
               std::optional<std::int64_t> held = std::nullopt);

}  // namespace mervana::service
