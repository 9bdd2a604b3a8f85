#pragma once
// Settlements against an account: a payment of some principal, with the
// interest paid and the discount given, written together with the account's
// settled principal and status. The account row is read inside the caller's
// write transaction, so two settlements at once cannot settle more than is open.

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace mervana::service {

struct SettlementRequest {
    std::optional<Cents> principal;  // nullopt: the whole open principal
    Cents juros = 0;
    Cents desconto = 0;
    std::string observacao;
};

struct SettlementDone {
    std::int64_t id = 0;
    Cents valorPago = 0;  // principal + juros - desconto
    Cents principal = 0;
    Cents saldo = 0;      // open principal after it
    std::string status;   // PARCIAL or PAGO
};

// `account` holds id, status, valor and valor_baixado, read in the same
// write transaction. Refuses (ApiError) a settlement of a cancelled or
// settled account, a principal not above zero or above the open one, and a
// discount above principal plus interest; nothing is written then.
SettlementDone settleAccount(Sql& sql, const Row& account, const SettlementRequest& request,
                             std::optional<std::int64_t> user, const std::string& now);

}  // namespace mervana::service
