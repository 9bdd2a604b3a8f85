#include "service/src/sales/sellers.hpp"

#include "service/src/core/api_error.hpp"

namespace mervana::service {
namespace {

struct Wording {
    const char* unit;  // "da venda"
    const char* self;  // "esta venda"
};

Wording wordingOf(SellerDealOf of) {
    switch (of) {
    case SellerDealOf::Sale: return {"da venda", "esta venda"};
    case SellerDealOf::Quote: return {"do orçamento", "este orçamento"};
    case SellerDealOf::Order: break;
    }
    return {"do pedido", "este pedido"};
}

// The discount as a share of gross in hundredths of a percent, rounded up:
// a discount just above the maximum never reads as equal to it.
std::int64_t discountShare(Cents discount, Cents gross) {
    if (gross <= 0) return discount > 0 ? 10000 : 0;
    // Wide arithmetic: a point of sale's gross is the catalogue's price of
    // whatever quantity was typed.
    const auto share = (static_cast<__int128>(discount) * 10000 + gross - 1) / gross;
    return share > 10000 ? 10000 : static_cast<std::int64_t>(share);
}

}  // namespace

std::string percentText(std::int64_t hundredths) {
    const bool negative = hundredths < 0;
    const std::int64_t value = negative ? -hundredths : hundredths;
    const std::int64_t cents = value % 100;
    return (negative ? "-" : "") + std::to_string(value / 100) + "," + (cents < 10 ? "0" : "") +
           std::to_string(cents) + "%";
}

void checkSellerDeal(Sql& sql, const SellerDeal& deal) {
    const auto row = sql.one("SELECT nome, unidade_id, ativo, desconto_max_pct, permite_venda_prazo, "
                             "limite_venda_prazo FROM vendedores WHERE id = ?",
                             deal.seller);
    if (!row) throw ApiError(422, "Vendedor não encontrado.");
    const auto words = wordingOf(deal.of);
    const std::string who = "O vendedor " + row->text("nome");
    if (!row->isNull("unidade_id") && row->integer("unidade_id") != deal.unit)
        throw ApiError(422, who + " não atende a unidade " + words.unit + ".");
    // An offline sale was made under the terms of its day; whatever changed
    // since (the seller deactivated, a lower limit) does not undo it.
    if (deal.late) return;
    if (!row->flag("ativo") && !deal.held) throw ApiError(422, who + " está inativo.");

    if (deal.discount > 0) {
        const std::int64_t allowed = row->integer("desconto_max_pct");
        // Compared exactly: discount / gross > allowed / 10000.
        if (deal.gross <= 0 ||
            static_cast<__int128>(deal.discount) * 10000 > static_cast<__int128>(allowed) * deal.gross) {
            const std::string share = percentText(discountShare(deal.discount, deal.gross));
            if (allowed == 0)
                throw ApiError(422, who + " não pode conceder desconto; " + words.self + " tem " + share + ".");
            throw ApiError(422, who + " pode conceder no máximo " + percentText(allowed) + " de desconto; " +
                                    words.self + " tem " + share + ".");
        }
    }
    if (deal.onAccount) {
        if (!row->flag("permite_venda_prazo")) throw ApiError(422, who + " não pode vender a prazo.");
        const Cents limit = row->integer("limite_venda_prazo");
        if (limit > 0 && deal.total > limit)
            throw ApiError(422, who + " pode vender a prazo até " + reaisText(limit) + "; " + words.self + " soma " +
                                    reaisText(deal.total) + ".");
    }
}

}  // namespace mervana::service
