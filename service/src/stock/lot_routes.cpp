#include "service/src/stock/lot_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/core/money.hpp"
#include "service/src/db/database.hpp"
#include "service/src/settings/shop_time.hpp"
#include "service/src/stock/stock_view_scope.hpp"

namespace mervana::service {
namespace {

using nlohmann::json;

constexpr std::int64_t kDefaultAlertDays = 30;
// Ten years: beyond that every dated lot would be "A VENCER" anyway.
constexpr std::int64_t kMaxAlertDays = 3650;
constexpr std::size_t kMaxLotCode = 60;
constexpr std::size_t kMaxNote = 200;

// The classes in the order the screen offers them; TODOS means any.
bool knownClass(const std::string& s) {
    return s == "VENCIDO" || s == "A VENCER" || s == "OK" || s == "SEM VALIDADE";
}

// A lot expires at the end of its day in the shop: on that day it is still
// "A VENCER", from the next one "VENCIDO". "A VENCER" runs up to today plus
// the alert days, both included, so 0 days alerts only for today's lots.
json lots(RequestContext& ctx) {
    Sql sql(ctx.db);
    const auto scope = readStockViewScope(ctx, sql);
    const std::string wanted = ctx.queryText("situacao");
    if (!wanted.empty() && wanted != "TODOS" && !knownClass(wanted))
        throw ApiError(400, "O parâmetro situacao deve ser TODOS, VENCIDO, A VENCER, OK ou SEM VALIDADE.");
    const std::int64_t days = ctx.queryInt("dias_alerta").value_or(kDefaultAlertDays);
    if (days < 0 || days > kMaxAlertDays)
        throw ApiError(400, "O parâmetro dias_alerta deve estar entre 0 e " + std::to_string(kMaxAlertDays) + ".");
    const Day today = ShopCalendar(sql).today();

    std::vector<SqlValue> values{dayText(today), dayText(today + std::chrono::days(days)), scope.unit};
    std::string query =
        "SELECT * FROM (SELECT l.id, p.nome AS produto, p.codigo, l.codigo_lote, COALESCE(l.validade, '') AS validade, "
        "l.quantidade, d.nome AS deposito, "
        "CASE WHEN l.validade IS NULL THEN 'SEM VALIDADE' WHEN l.validade < ? THEN 'VENCIDO' "
        "WHEN l.validade <= ? THEN 'A VENCER' ELSE 'OK' END AS situacao, "
        "l.validade AS vence, p.nome AS ordem_nome "
        "FROM lotes l JOIN produtos p ON p.id = l.produto_id JOIN depositos d ON d.id = l.deposito_id "
        "WHERE l.unidade_id = ?";
    if (scope.deposit) {
        query += " AND l.deposito_id = ?";
        values.emplace_back(*scope.deposit);
    }
    query += productSearch(scope, "p", values, {"l.codigo_lote"});
    query += ") lista";
    if (knownClass(wanted)) {
        query += " WHERE situacao = ?";
        values.emplace_back(wanted);
    }
    // Soonest expiry first, lots without one last.
    query += " ORDER BY CASE WHEN vence IS NULL THEN 1 ELSE 0 END, vence, ordem_nome COLLATE NOCASE, id";
    json out = json::array();
    sql.visitRows(query, values, [&](const Row& r) {
        out.push_back({{"id", r.integer("id")},
                       {"produto", r.text("produto")},
                       {"codigo", r.text("codigo")},
                       {"codigo_lote", r.text("codigo_lote")},
                       {"validade", r.text("validade")},
                       {"quantidade", quantityFromThousandths(r.integer("quantidade"))},
                       {"deposito", r.text("deposito")},
                       {"situacao", r.text("situacao")}});
    });
    return out;
}

// A lot's quantity, which may be zero (a lot noted before its goods arrive).
Thousandths lotQuantity(const json& body) {
    const auto quantity = optionalNumber(body, "quantidade");
    if (!quantity) return 0;
    // Bounded as a number first, so a huge one never reaches the conversion.
    if (*quantity < 0) throw ApiError(422, "A quantidade não pode ser negativa.");
    if (*quantity > quantityFromThousandths(kMaxThousandths))
        throw ApiError(422, "O campo quantidade deve ser de no máximo 1.000.000.");
    return thousandthsFrom(*quantity);
}

// A lot records where part of the stock is and when it expires; it books no
// movement (the goods came in by a purchase, an adjustment or a count).
json createLot(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto unit = requiredInt(body, "unidade_id", "a unidade");
    ctx.requireUnit(unit);
    const auto depositId = requiredInt(body, "deposito_id", "o depósito");
    const auto productId = requiredInt(body, "produto_id", "o produto");
    const std::string code = optionalText(body, "codigo_lote");
    if (code.empty()) throw ApiError(422, "Informe o código do lote.");
    if (characterCount(code) > kMaxLotCode)
        throw ApiError(422, "O código do lote deve ter no máximo " + std::to_string(kMaxLotCode) + " caracteres.");
    const std::string expiry = optionalText(body, "validade");
    if (!expiry.empty() && (!parseDay(expiry) || expiry.size() != 10))
        throw ApiError(422, "A validade deve ser uma data no formato AAAA-MM-DD.");
    const Thousandths quantity = lotQuantity(body);
    const std::string note = optionalText(body, "observacao", false);
    if (characterCount(note) > kMaxNote) throw ApiError(422, "A observação deve ter no máximo 200 caracteres.");

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const auto deposit = sql.one("SELECT nome, ativo FROM depositos WHERE id = ? AND unidade_id = ?", depositId, unit);
    if (!deposit) throw ApiError(422, "O depósito informado não pertence a esta unidade.");
    if (!deposit->flag("ativo")) throw ApiError(422, "O depósito " + deposit->text("nome") + " está desativado.");
    const auto product = sql.one("SELECT nome, tipo_cadastro FROM produtos WHERE id = ?", productId);
    if (!product) throw ApiError(422, "Produto não encontrado.");
    if (product->text("tipo_cadastro") == "SERVICO")
        throw ApiError(422, "O cadastro " + product->text("nome") + " é um serviço; serviços não têm lotes.");

    const auto id = sql.insert(
        "INSERT INTO lotes (unidade_id, deposito_id, produto_id, codigo_lote, validade, quantidade, observacao, "
        "usuario_id, criado_em) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        unit, depositId, productId, code, expiry.empty() ? std::optional<std::string>() : std::optional<std::string>(expiry), quantity, note,
        ctx.signedIn().id, storedNow());
    logActivity(ctx, {"Estoque", "Lote cadastrado", std::to_string(id),
                      "Lote " + code + " de " + product->text("nome") + " em " + deposit->text("nome") + ", " +
                          quantityText(quantity) + (expiry.empty() ? ", sem validade" : ", validade " + dayShown(expiry)),
                      unit});
    tx.commit();
    ctx.status = 201;
    return {{"id", id},
            {"unidade_id", unit},
            {"deposito_id", depositId},
            {"produto_id", productId},
            {"codigo_lote", code},
            {"validade", expiry},
            {"quantidade", quantityFromThousandths(quantity)},
            {"observacao", note}};
}

json deleteLot(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const auto lot = sql.one(
        "SELECT l.unidade_id, l.codigo_lote, p.nome AS produto, d.nome AS deposito FROM lotes l "
        "JOIN produtos p ON p.id = l.produto_id JOIN depositos d ON d.id = l.deposito_id WHERE l.id = ?",
        id);
    // Another unit's lot is answered as a missing one: its existence is that unit's.
    if (!lot || !ctx.signedIn().reaches(lot->integer("unidade_id"))) throw ApiError(404, "Lote não encontrado.");
    sql.run("DELETE FROM lotes WHERE id = ?", id);
    logActivity(ctx, {"Estoque", "Lote excluído", std::to_string(id),
                      "Lote " + lot->text("codigo_lote") + " de " + lot->text("produto") + " em " + lot->text("deposito"),
                      lot->integer("unidade_id")});
    tx.commit();
    return {{"id", id}};
}

}  // namespace

void addLotRoutes(Router& router) {
    router.add("GET", "/lotes-v28", Access::needs({"produtos_ver"}), lots);
    router.add("POST", "/lotes", Access::needs({"estoque_ajustar"}), createLot);
    router.add("DELETE", "/lotes-v28/{id}", Access::needs({"estoque_ajustar"}), deleteLot);
}

}  // namespace mervana::service
