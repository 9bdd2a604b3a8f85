/*
 * Measures a deal against the catalogue in one pass over its lines, adding up what the listed
 * prices ask and what the deal charges. The first thing found that lowers the price becomes the
 * reason, and requireDiscountRight refuses on that text alone. The permission lookup is separate,
 * so callers decide whose right counts.
 */
#include "service/src/sales/discount_rights.hpp"

#include "service/src/auth/sessions.hpp"
#include "service/src/core/api_error.hpp"

#include <algorithm>
#include <map>

namespace mervana::service {
namespace {

struct Listed {
    std::string name;
    Cents price = 0;  // the lowest that is not a discount
};

// The catalogue's price of a product; since `pricedAt`, the lowest it had.
Listed listedPrice(Sql& sql, std::int64_t product, const std::string& pricedAt) {
    const auto row = sql.one("SELECT nome, preco FROM produtos WHERE id = ?", product);
    if (!row) throw ApiError(422, "Produto " + std::to_string(product) + " não encontrado.");
    Listed listed{row->text("nome"), row->integer("preco")};
    if (pricedAt.empty()) return listed;
    // A price replaced at or after `pricedAt` was still in force at that time or later. MIN
    // without a match still gives one row, holding NULL, and then the current price stands.
    const auto before = sql.one("SELECT MIN(preco) AS menor FROM produto_precos_anteriores "
                                "WHERE produto_id = ? AND substituido_em >= ?",
                                product, pricedAt);
    if (!before->isNull("menor")) listed.price = std::min(listed.price, before->integer("menor"));
    return listed;
}

}  // namespace

CatalogueGap catalogueGap(Sql& sql, const std::vector<PricedLine>& lines, Cents overallDiscount,
                          const std::string& pricedAt, const std::string& whose) {
    CatalogueGap gap;
    std::map<std::int64_t, Listed> listed;
    // Starts below zero so the overall discount is taken off once, not per line.
    Cents charged = -overallDiscount;
    for (const auto& line : lines) {
        auto it = listed.find(line.product);
        if (it == listed.end()) it = listed.emplace(line.product, listedPrice(sql, line.product, pricedAt)).first;
        const Listed& product = it->second;
        gap.gross += lineTotal(product.price, line.quantity);
        charged += lineTotalAt(line.price, line.quantity) - line.discount;
        // Only the first reason is kept, but both sums above must still cover each line.
        if (!gap.reason.empty()) continue;
        if (line.price < unitValueFromCents(product.price))
            gap.reason = "o preço de " + product.name + " (" + unitValueText(line.price) +
                         ") está abaixo do preço de tabela (" + reaisText(product.price) + ")";
        else if (line.discount > 0)
            gap.reason = "o item " + product.name + " tem desconto de " + reaisText(line.discount);
    }
    if (gap.reason.empty() && overallDiscount > 0)
        gap.reason = whose + " tem desconto de " + reaisText(overallDiscount);
    // Lines offset each other: listed at 10.00, sold at 12.00 with 1.00 off, gross is 1000 and
    // charged 1100, so the discount is 0 while the reason stays set.
    gap.discount = std::max<Cents>(0, gap.gross - charged);
    return gap;
}

void requireDiscountRight(const CatalogueGap& gap, bool allowed) {
    if (allowed || gap.reason.empty()) return;
    throw ApiError(403, "Sem permissão para conceder desconto: " + gap.reason + ".");
}

bool holdsDiscountRight(SQLite::Database& db, std::optional<std::int64_t> user) {
    if (!user) return false;
    const auto found = loadUser(db, *user);
    return found && found->ativo && found->may(kDiscountPermission);
}

}  // namespace mervana::service
