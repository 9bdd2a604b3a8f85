#pragma once
// The one call every write handler makes: a line in the activity log, in the
// same transaction as the change it tells of.

#include "service/src/db/sql.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace mervana::service {

class RequestContext;

struct Activity {
    std::string module;       // "Vendas", "Caixa", "Usuários", "Acesso"...
    std::string operation;    // "Venda registrada", "Caixa aberto"...
    std::string code;         // the record's code or id; empty when none
    std::string description;  // what a person reads in the log
    std::optional<std::int64_t> unit;  // empty: company-wide
};

// By the request's signed-in user.
void logActivity(RequestContext& ctx, const Activity& activity);
// By a user the request has not signed in yet (sign-in itself), or by
// nobody (the system's own actions: std::nullopt).
void logActivity(Sql& sql, std::optional<std::int64_t> user, const Activity& activity);

}  // namespace mervana::service
