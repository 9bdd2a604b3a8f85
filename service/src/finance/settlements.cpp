#include "service/src/finance/settlements.hpp"

#include "service/src/core/api_error.hpp"
#include "service/src/finance/accounts.hpp"

namespace mervana::service {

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
    if (request.desconto > principal + request.juros)
        throw ApiError(422, "O desconto (" + reaisText(request.desconto) +
                                ") não pode ser maior que o principal mais os juros (" +
                                reaisText(principal + request.juros) + ").");

    SettlementDone done;
    done.principal = principal;
    done.valorPago = principal + request.juros - request.desconto;
    done.saldo = open - principal;
    done.status = done.saldo == 0 ? account_status::kPaid : account_status::kPartial;
    done.id = sql.insert(
        "INSERT INTO baixas_financeiras (conta_id, principal, juros, desconto, valor_pago, observacao, usuario_id, pago_em) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        account.integer("id"), principal, request.juros, request.desconto, done.valorPago, request.observacao, user, now);
    // The day of the settlement that closes the account is its payment date.
    sql.run("UPDATE contas_financeiras SET valor_baixado = valor_baixado + ?, status = ?, data_pagamento = ?, "
            "atualizado_em = ? WHERE id = ?",
            principal, done.status, done.saldo == 0 ? now.substr(0, 10) : std::string(), now, account.integer("id"));
    return done;
}

}  // namespace mervana::service
