#pragma once
// Settlements against an account: a payment of some principal, with the
// interest paid and the discount given, written together with the account's
// settled principal and status; and their reversal, which keeps the
// settlement, marked reversed, and gives its principal back to the account.
// What they change is read inside the caller's write transaction, so two
// settlements at once cannot settle more than is open, nor two reversals
// give one settlement back twice.
//
// A reversed settlement no longer counts anywhere: every sum of what was
// paid reads the view baixas_vigentes (the settlements not reversed).

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"

#include <cstdint>
#include <functional>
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

// The account a settlement (or any other change of an account) is about to
// change: id, unidade_id, tipo, status, descricao, valor, valor_baixado and
// contato_id (its client or supplier);
// nullopt when there is none. Call it in the write transaction.
std::optional<Row> accountToChange(Sql& sql, std::int64_t accountId);

// The settlement `settlementId` of account `accountId` with its account
// (conta_id, unidade_id, tipo, status, valor, valor_baixado and the
// settlement's id, principal, valor_pago, pago_em, estornada_em); nullopt
// when the account has no such settlement. Call it in the write transaction.
std::optional<Row> settlementToReverse(Sql& sql, std::int64_t accountId, std::int64_t settlementId);

struct ReversalDone {
    std::int64_t id = 0;
    Cents principal = 0;
    Cents valorPago = 0;
    Cents saldo = 0;     // open principal after it
    std::string status;  // ABERTO or PARCIAL
};

// Marks the settlement read by settlementToReverse reversed (now, by `user`,
// for `motivo`) and takes its principal off the account's settled principal:
// a settled account is open again, in part or in whole. Refuses (ApiError) a
// settlement already reversed and one of a cancelled account.
ReversalDone reverseSettlement(Sql& sql, const Row& settlement, std::optional<std::int64_t> user,
                               const std::string& motivo, const std::string& now);

// Runs on the calling thread right after accountToChange or
// settlementToReverse has read its row: tests check through it that the
// read is made under the write lock. Empty in the service; pass {} to remove.
void onSettlementRead(std::function<void()> hook);

}  // namespace mervana::service
