#pragma once
// What a sale on account owes: its receivables, booked in the sale's own
// transaction whether the sale comes from the counter (online or replayed
// from an offline queue) or from a finalised order, and cancelled while
// unsettled when the sale is undone. The money of sales paid at once is
// not booked as accounts: the cash flow reads it from the sales themselves
// (sales_takings.hpp).

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/finance/calendar_days.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace mervana::service {

// How a sale on account is paid: `count` instalments, the first due
// `firstDays` after the sale's day, each next one `periodDays` later.
struct InstalmentPlan {
    int count = 1;
    int firstDays = 30;
    int periodDays = 30;
};

// The plan of a client's default terms (condicao_pagamento): "À VISTA" due
// the sale's day, "7 DIAS", "15 DIAS" and "30 DIAS" one instalment that many
// days on, "30/60" two at 30 and 60 days; none or "PERSONALIZADO" (terms
// agreed case by case) one at 30 days, as an order's first instalment.
InstalmentPlan clientTermsPlan(Sql& sql, std::optional<std::int64_t> client);

struct SaleOnAccount {
    std::int64_t saleId = 0;
    std::int64_t unit = 0;
    std::optional<std::int64_t> client;
    std::optional<std::int64_t> user;
    Cents total = 0;
    std::string description;  // "Venda #12", "Venda #12 (pedido #3)"
    Day day{};                // the day the sale was made: issue date and the plan's start
    InstalmentPlan plan;
};

// With venda_gera_financeiro SIM (the default): one open RECEITA per
// instalment, origin VENDA and the sale, category fin_categoria_vendas, the
// sale's number as document, one group. A plan of more instalments than the
// total has cents gets one per cent. Answers how many were booked (0 when
// the setting is NAO or the total is zero). In the caller's transaction.
int bookSaleReceivables(Sql& sql, const SaleOnAccount& sale);

// The sale's receivables still open and unsettled become CANCELADO; answers
// how many. In the caller's transaction.
int cancelSaleReceivables(Sql& sql, std::int64_t saleId, const std::string& now);

}  // namespace mervana::service
