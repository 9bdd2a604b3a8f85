/*
 * Records payments against accounts and their reversals, keeping each account's valor_baixado,
 * status and payment date in step. The caller reads a row with accountToChange or
 * settlementToReverse, deals with nullopt, and passes the row to settleAccount or
 * reverseSettlement within the same write transaction. Both work out the new balance from that row
 * rather than reading again, so a row read earlier could settle or give back too much. Every
 * refusal comes before the first write.
 */
#include "service/src/finance/settlements.hpp"

#include "service/src/core/api_error.hpp"
#include "service/src/core/test_hook.hpp"
#include "service/src/finance/accounts.hpp"
#include "service/src/finance/calendar_days.hpp"
#include "service/src/settings/shop_time.hpp"

namespace mervana::service {
namespace {

// Shared by both reads, and fired even when no row was found.
TestHook rowReadHook;

}  // namespace

void onSettlementRead(std::function<void()> hook) { rowReadHook.set(std::move(hook)); }

std::optional<Row> accountToChange(Sql& sql, std::int64_t accountId) {
    auto row = sql.one("SELECT id, unidade_id, tipo, status, descricao, valor, valor_baixado, "
                       "COALESCE(cliente_id, fornecedor_id) AS contato_id FROM contas_financeiras WHERE id = ?",
                       accountId);
    rowReadHook.fire();
    return row;
}

// Both ids must match, so a settlement asked for under another account is not found. One already
// reversed is still returned, which lets reverseSettlement refuse it with the day it was reversed.
std::optional<Row> settlementToReverse(Sql& sql, std::int64_t accountId, std::int64_t settlementId) {
    auto row = sql.one("SELECT b.id, b.principal, b.valor_pago, b.pago_em, b.estornada_em, c.id AS conta_id, "
                       "c.unidade_id, c.tipo, c.status, c.valor, c.valor_baixado "
                       "FROM baixas_financeiras b JOIN contas_financeiras c ON c.id = b.conta_id "
                       "WHERE b.id = ? AND b.conta_id = ?",
                       settlementId, accountId);
    rowReadHook.fire();
    return row;
}

SettlementDone settleAccount(Sql& sql, const Row& account, const SettlementRequest& request,
                             std::optional<std::int64_t> user, const std::string& now) {
    const std::string status = account.text("status");
    if (status == account_status::kCancelled) throw ApiError(409, "Esta conta está cancelada e não aceita baixas.");
    if (status == account_status::kPaid) throw ApiError(409, "Esta conta já está quitada.");
    const Cents open = account.integer("valor") - account.integer("valor_baixado");
    const Cents principal = request.principal.value_or(open);
    if (principal <= 0) throw ApiError(422, "O valor da baixa deve ser maior que zero.");
    if (principal > open)
        throw ApiError(409, "O valor da baixa (" + reaisText(principal) + ") é maior que o saldo da conta (" +
                                reaisText(open) + ").");
    // A discount equal to principal plus interest is accepted: the amount paid is then zero, yet
    // the principal is settled.
    if (request.desconto > principal + request.juros)
        throw ApiError(422, "O desconto (" + reaisText(request.desconto) +
                                ") não pode ser maior que o principal mais os juros (" +
                                reaisText(principal + request.juros) + ").");

    SettlementDone done;
    done.principal = principal;
    // Interest and discount change only the money paid; the balance falls by the principal alone.
    // With valor 10000, valor_baixado 4000, principal 6000, juros 300 and desconto 100, valorPago
    // is 6200 and saldo 0, so the account becomes PAGO.
    done.valorPago = principal + request.juros - request.desconto;
    done.saldo = open - principal;
    done.status = done.saldo == 0 ? account_status::kPaid : account_status::kPartial;
    done.id = sql.insert(
        "INSERT INTO baixas_financeiras (conta_id, principal, juros, desconto, valor_pago, observacao, usuario_id, pago_em) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        account.integer("id"), principal, request.juros, request.desconto, done.valorPago, request.observacao, user, now);
    // The shop's day of the settlement that closes the account is its
    // payment date.
    sql.run("UPDATE contas_financeiras SET valor_baixado = valor_baixado + ?, status = ?, data_pagamento = ?, "
            "atualizado_em = ? WHERE id = ?",
            principal, done.status, done.saldo == 0 ? ShopCalendar(sql).dayOfStored(now) : std::string(), now,
            account.integer("id"));
    return done;
}

ReversalDone reverseSettlement(Sql& sql, const Row& settlement, std::optional<std::int64_t> user,
                               const std::string& motivo, const std::string& now) {
    // A second reversal would take the same principal off the account twice.
    if (const std::string reversed = settlement.text("estornada_em"); !reversed.empty())
        throw ApiError(409, "Esta baixa já foi estornada em " + ShopCalendar(sql).shownDay(reversed) + ".");
    if (settlement.text("status") == account_status::kCancelled)
        throw ApiError(409, "Esta conta está cancelada; suas baixas não podem ser estornadas.");
    ReversalDone done;
    done.id = settlement.integer("id");
    done.principal = settlement.integer("principal");
    done.valorPago = settlement.integer("valor_pago");
    // With valor and valor_baixado both 10000, reversing a principal of 4000 leaves 6000 settled,
    // saldo 4000 and PARCIAL; reversing the other 6000 as well leaves 0 and ABERTO. PAGO cannot
    // result, because settleAccount accepts only principals above zero and never beyond the open
    // balance.
    const Cents settled = settlement.integer("valor_baixado") - done.principal;
    done.saldo = settlement.integer("valor") - settled;
    done.status = settled == 0 ? account_status::kOpen : account_status::kPartial;
    // The row keeps its amounts and only gains the reversal marks; estornada_em is what the check
    // above looks at next time.
    sql.run("UPDATE baixas_financeiras SET estornada_em = ?, estornada_por = ?, motivo_estorno = ? WHERE id = ?", now, user,
            motivo, done.id);
    // Nothing closes the account any more: it has no payment date.
    sql.run("UPDATE contas_financeiras SET valor_baixado = ?, status = ?, data_pagamento = '', atualizado_em = ? "
            "WHERE id = ?",
            settled, done.status, now, settlement.integer("conta_id"));
    return done;
}

}  // namespace mervana::service
