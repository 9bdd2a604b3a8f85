#include "service/src/stock/inventory_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/stock/stock.hpp"

#include <map>
#include <set>
#include <utility>

namespace mervana::service {
namespace {

using nlohmann::json;

// A count covers one deposit, and a shop's deposit holds some ten thousand
// products; the bound keeps one request from holding the database for long.
constexpr std::size_t kMaxItems = 20000;
constexpr std::size_t kMaxNote = 200;

// Every product of every active deposit of the unit, with its balance there
// (0 when it never had stock). Services hold no stock and stay out; an
// inactive product shows only while it still has a balance to count down.
json sheet(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    return Sql(ctx.db).records(
        JsonShape().quantities({"quantidade", "estoque_minimo"}),
        "SELECT p.id, d.id AS deposito_id, p.codigo, p.nome, COALESCE(e.quantidade, 0) AS quantidade, p.estoque_minimo "
        "FROM depositos d CROSS JOIN produtos p "
        "LEFT JOIN estoque e ON e.produto_id = p.id AND e.deposito_id = d.id "
        "WHERE d.unidade_id = ? AND d.ativo = 1 AND p.tipo_cadastro = 'PRODUTO' "
        "AND (p.ativo = 1 OR COALESCE(e.quantidade, 0) <> 0) "
        "ORDER BY d.id, p.nome COLLATE NOCASE, p.id",
        unit);
}

// A quantity as counted on the shelf: zero is a count (nothing found), so
// unlike a moved quantity it may be 0; never negative, at most 1.000.000.
Thousandths countedQuantity(const json& item, std::size_t index) {
    const std::string where = " (item " + std::to_string(index + 1) + ")";
    const auto value = optionalNumber(item, "quantidade_contada");
    if (!value) throw ApiError(422, "Informe a quantidade contada" + where + ".");
    if (*value < 0) throw ApiError(422, "A quantidade contada não pode ser negativa" + where + ".");
    if (*value > quantityFromThousandths(kMaxThousandths))
        throw ApiError(422, "A quantidade contada deve ser de no máximo 1.000.000" + where + ".");
    return thousandthsFrom(*value);
}

// The balance the count sheet showed, when the screen sends it: a balance
// may be below zero (a late offline sale), within the same bound.
std::optional<Thousandths> shownBalance(const json& item, std::size_t index) {
    const auto value = optionalNumber(item, "saldo_exibido");
    if (!value) return std::nullopt;
    if (*value < -quantityFromThousandths(kMaxThousandths) || *value > quantityFromThousandths(kMaxThousandths))
        throw ApiError(422, "O saldo exibido deve estar entre -1.000.000 e 1.000.000 (item " +
                                std::to_string(index + 1) + ").");
    return thousandthsFrom(*value);
}

struct CountedItem {
    std::int64_t product;
    std::int64_t deposit;
    Thousandths counted;
    std::optional<Thousandths> shown;
};

std::vector<CountedItem> countedItems(const json& body) {
    const auto found = body.find("itens");
    if (found == body.end() || !found->is_array()) throw ApiError(422, "Informe os itens contados.");
    const json& items = *found;
    if (items.empty()) throw ApiError(422, "Informe ao menos um item contado.");
    if (items.size() > kMaxItems)
        throw ApiError(422, "Um inventário aceita no máximo " + std::to_string(kMaxItems) + " itens por vez.");
    std::vector<CountedItem> out;
    out.reserve(items.size());
    std::set<std::pair<std::int64_t, std::int64_t>> seen;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const json& item = items[i];
        if (!item.is_object()) throw ApiError(422, "Cada item deve ser um objeto (item " + std::to_string(i + 1) + ").");
        CountedItem c{requiredInt(item, "produto_id", "o produto"), requiredInt(item, "deposito_id", "o depósito"),
                      countedQuantity(item, i), shownBalance(item, i)};
        // Two counts of one product in one deposit cannot both be the truth.
        if (!seen.insert({c.product, c.deposit}).second)
            throw ApiError(422, "O produto " + std::to_string(c.product) + " aparece mais de uma vez no mesmo depósito.");
        out.push_back(c);
    }
    return out;
}

json apply(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto unit = requiredInt(body, "unidade_id", "a unidade");
    ctx.requireUnit(unit);
    const std::string note = optionalText(body, "observacao");
    if (characterCount(note) > kMaxNote) throw ApiError(422, "A observação deve ter no máximo 200 caracteres.");
    const auto items = countedItems(body);

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    std::map<std::int64_t, std::string> deposits;  // checked once each: id to name
    const auto depositName = [&](std::int64_t id) -> const std::string& {
        if (const auto known = deposits.find(id); known != deposits.end()) return known->second;
        const auto row = sql.one("SELECT nome, ativo FROM depositos WHERE id = ? AND unidade_id = ?", id, unit);
        if (!row) throw ApiError(422, "O depósito informado não pertence a esta unidade.");
        if (!row->flag("ativo")) throw ApiError(422, "O depósito " + row->text("nome") + " está desativado.");
        return deposits.emplace(id, row->text("nome")).first->second;
    };

    const auto at = storedNow();
    const auto user = ctx.signedIn().id;
    int changed = 0;
    json moved = json::array();
    std::string firstMovement;
    for (const auto& item : items) {
        const std::string& deposit = depositName(item.deposit);
        const auto product = sql.one("SELECT codigo, nome, tipo_cadastro FROM produtos WHERE id = ?", item.product);
        if (!product) throw ApiError(422, "Produto " + std::to_string(item.product) + " não encontrado.");
        if (product->text("tipo_cadastro") == "SERVICO")
            throw ApiError(422, "O cadastro " + product->text("nome") + " é um serviço; serviços não movimentam estoque.");
        const Thousandths balance = stockBalance(sql, item.product, item.deposit);
        // Already at the count: the same count posted again changes nothing.
        if (balance == item.counted) continue;
        // Sold or received since the sheet was read: the count may have been
        // taken before or after that, so only a new count can tell.
        if (item.shown && *item.shown != balance) {
            moved.push_back({{"produto_id", item.product},
                             {"deposito_id", item.deposit},
                             {"codigo", product->text("codigo")},
                             {"nome", product->text("nome")},
                             {"deposito_nome", deposit},
                             {"saldo_exibido", quantityFromThousandths(*item.shown)},
                             {"saldo_atual", quantityFromThousandths(balance)},
                             {"quantidade_contada", quantityFromThousandths(item.counted)}});
            continue;
        }
        const bool in = item.counted > balance;
        const auto booked =
            moveStock(sql, StockMove{item.product, item.deposit, in ? StockDirection::In : StockDirection::Out,
                                     in ? item.counted - balance : balance - item.counted, stock_origin::kCount,
                                     std::nullopt, user, note, at});
        if (firstMovement.empty()) firstMovement = std::to_string(booked.movement);
        ++changed;
    }

    std::string description = std::to_string(changed) + " item(ns) ajustado(s) pela contagem de " +
                              std::to_string(items.size()) + " item(ns)";
    if (!moved.empty())
        description += "; " + std::to_string(moved.size()) + " com saldo alterado desde a leitura, a contar de novo";
    if (!note.empty()) description += ": " + note;
    logActivity(ctx, {"Estoque", "Inventário aplicado", firstMovement, description, unit});
    tx.commit();
    return {{"quantidade_alterada", changed}, {"quantidade_itens", items.size()}, {"produtos_movimentados", moved}};
}

}  // namespace

void addInventoryRoutes(Router& router) {
    router.add("GET", "/inventario", Access::needs({"produtos_ver"}), sheet);
    router.add("POST", "/inventario/aplicar", Access::needs({"estoque_ajustar"}), apply);
}

}  // namespace mervana::service
