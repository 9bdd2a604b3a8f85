#include "service/src/stock/stock_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/search_fold.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/settings/shop_time.hpp"
#include "service/src/stock/stock.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace mervana::service {
namespace {

using nlohmann::json;

// The list is bounded: years of sales give hundreds of thousands of
// movements, and the screen shows every row it receives.
constexpr std::int64_t kDefaultLimit = 1000;
constexpr std::int64_t kMaxLimit = 10000;
// A search matching at most this many products reads their movements through
// the product index; a broader one reads the unit's newest movements first.
constexpr std::int64_t kFewProducts = 300;

// A day as the browser's date input gives it, "2026-12-16"; empty is none.
std::optional<Day> queryDate(const RequestContext& ctx, const std::string& name) {
    const std::string value = ctx.queryText(name);
    if (value.empty()) return std::nullopt;
    const auto day = parseDay(value);
    if (!day || !parseStoredTime(value + "T00:00:00"))
        throw ApiError(400, "O parâmetro " + name + " deve ser uma data no formato AAAA-MM-DD.");
    return day;
}

// Every origin ever booked, as the table `o`, each found by a jump along the
// origin index rather than by reading every movement.
constexpr const char* kDistinctOrigins =
    "WITH RECURSIVE o(origem) AS (SELECT MIN(origem) FROM movimentos_estoque "
    " UNION ALL SELECT (SELECT MIN(origem) FROM movimentos_estoque WHERE origem > o.origem) "
    " FROM o WHERE o.origem IS NOT NULL) ";

// The origins whose name holds the search, as the products' names do: a
// handful of names, so that the list then reads movements by the origin index.
std::vector<std::string> originsMatching(Sql& sql, const std::string& pattern) {
    std::vector<std::string> out;
    for (const auto& row : sql.rows(std::string(kDistinctOrigins) +
                                        "SELECT origem FROM o WHERE origem IS NOT NULL AND mv_fold(origem) LIKE ? "
                                        "ESCAPE '\\'",
                                    {pattern}))
        out.push_back(row.text("origem"));
    return out;
}

bool depositOfUnit(Sql& sql, std::int64_t deposit, std::int64_t unit) {
    return sql.exists("SELECT 1 FROM depositos WHERE id = ? AND unidade_id = ?", deposit, unit);
}

json origins(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    Sql sql(ctx.db);
    std::set<std::string> names(stockOrigins().begin(), stockOrigins().end());
    // Origins booked by older versions or imports also show, when the unit
    // has them; only the names not listed anyway are looked for in the unit.
    std::string known;
    std::vector<SqlValue> values(stockOrigins().begin(), stockOrigins().end());
    for (std::size_t i = 0; i < values.size(); ++i) known += i == 0 ? "?" : ", ?";
    values.emplace_back(unit);
    const auto found = sql.rows(
        std::string(kDistinctOrigins) + "SELECT origem FROM o WHERE origem IS NOT NULL AND origem NOT IN (" + known +
        ") AND EXISTS (SELECT 1 "
        " FROM movimentos_estoque m WHERE m.origem = o.origem "
        " AND +m.deposito_id IN (SELECT id FROM depositos WHERE unidade_id = ?))",
        values);
    for (const auto& row : found) names.insert(row.text("origem"));
    json out = json::array();
    for (const auto& name : names) out.push_back(name);
    return out;
}

json movements(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    Sql sql(ctx.db);
    std::string where;
    std::vector<SqlValue> values;
    const auto filter = [&](const std::string& clause, SqlValue value) {
        where += " AND " + clause;
        values.push_back(std::move(value));
    };

    const std::string search = ctx.queryText("busca");
    bool fewProducts = false;
    if (!search.empty()) {
        const std::string pattern = likeContaining(foldForSearch(search));
        fewProducts = sql.one("SELECT COUNT(*) AS n FROM (SELECT id FROM produtos "
                              "WHERE mv_fold(nome) LIKE ? ESCAPE '\\' OR codigo LIKE ? ESCAPE '\\' "
                              "OR codigo_barras LIKE ? ESCAPE '\\' LIMIT ?) found",
                              pattern, pattern, pattern, kFewProducts + 1)
                          ->integer("n") <= kFewProducts;
        // The search covers the origin too ("Buscar produto, código ou
        // origem"): a matching origin adds its movements, read newest first.
        const auto matchingOrigins = originsMatching(sql, pattern);
        if (!matchingOrigins.empty()) fewProducts = false;
        // The unary plus keeps the product index out of a broad search,
        // where reading the newest movements first finds a page sooner.
        where += std::string(" AND (") + (fewProducts ? "" : "+") +
                 "m.produto_id IN (SELECT id FROM produtos WHERE mv_fold(nome) LIKE ? ESCAPE '\\' "
                 "OR codigo LIKE ? ESCAPE '\\' OR codigo_barras LIKE ? ESCAPE '\\')";
        values.insert(values.end(), {pattern, pattern, pattern});
        for (std::size_t i = 0; i < matchingOrigins.size(); ++i) {
            where += i == 0 ? " OR +m.origem IN (?" : ", ?";
            values.emplace_back(matchingOrigins[i]);
        }
        where += matchingOrigins.empty() ? ")" : "))";
    }
    // Likewise the deposit: through its index unless a few products lead.
    const std::string deposit = fewProducts ? "+m.deposito_id" : "m.deposito_id";
    if (const auto chosen = ctx.queryInt("deposito_id")) {
        if (!depositOfUnit(sql, *chosen, unit)) throw ApiError(422, "O depósito informado não pertence a esta unidade.");
        filter(deposit + " = ?", *chosen);
    } else {
        // Without a deposit, the unit's newest movements come off the date
        // index; the deposit index would make SQLite sort the unit's history.
        filter("+m.deposito_id IN (SELECT id FROM depositos WHERE unidade_id = ?)", unit);
    }

    const std::string type = ctx.queryText("tipo");
    if (type == "ENTRADA" || type == "SAIDA")
        filter("m.tipo = ?", type);
    else if (!type.empty() && type != "TODOS")
        throw ApiError(400, "O parâmetro tipo deve ser ENTRADA, SAIDA ou TODOS.");
    const std::string origin = ctx.queryText("origem");
    if (!origin.empty() && origin != "TODAS") filter("m.origem = ?", origin);
    // The days are the shop's: from the first moment of the first one up to
    // the first moment of the day after the last, in the shop's zone.
    const ShopCalendar shop(sql);
    if (const auto from = queryDate(ctx, "data_ini")) filter("m.criado_em >= ?", storedTime(shop.startOf(*from)));
    if (const auto to = queryDate(ctx, "data_fim"))
        filter("m.criado_em < ?", storedTime(shop.startOf(*to + std::chrono::days(1))));

    const std::int64_t limit = std::clamp<std::int64_t>(ctx.queryInt("limite").value_or(kDefaultLimit), 1, kMaxLimit);
    values.push_back(limit);
    const JsonShape shape = JsonShape().flags({}).quantities({"quantidade", "saldo_apos"});
    return sql.records(
        shape,
        "SELECT m.id, m.criado_em, m.produto_id, p.nome AS produto, p.codigo, m.tipo, m.quantidade, "
        "m.saldo_apos, m.origem, m.deposito_id, d.nome AS deposito_nome, m.referencia_id, m.observacao, "
        "u.nome AS usuario FROM movimentos_estoque m JOIN produtos p ON p.id = m.produto_id "
        "JOIN depositos d ON d.id = m.deposito_id LEFT JOIN usuarios u ON u.id = m.usuario_id WHERE 1 = 1" +
            where + " ORDER BY m.criado_em DESC, m.id DESC LIMIT ?",
        values);
}

json adjust(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto unit = requiredInt(body, "unidade_id", "a unidade");
    ctx.requireUnit(unit);
    const auto depositId = requiredInt(body, "deposito_id", "o depósito");
    const auto productId = requiredInt(body, "produto_id", "o produto");
    const Thousandths quantity = requiredQuantity(body, "quantidade", "a quantidade");
    const std::string type = requiredText(body, "tipo", "o tipo do ajuste");
    if (type != "ENTRADA" && type != "SAIDA") throw ApiError(422, "Tipo de ajuste inválido: use ENTRADA ou SAIDA.");
    const std::string note = optionalText(body, "observacao");
    if (characterCount(note) > 200) throw ApiError(422, "A observação deve ter no máximo 200 caracteres.");

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const auto deposit = sql.one("SELECT nome, ativo FROM depositos WHERE id = ? AND unidade_id = ?", depositId, unit);
    if (!deposit) throw ApiError(422, "O depósito informado não pertence a esta unidade.");
    if (!deposit->flag("ativo")) throw ApiError(422, "O depósito " + deposit->text("nome") + " está desativado.");
    const auto product = sql.one("SELECT nome, tipo_cadastro FROM produtos WHERE id = ?", productId);
    if (!product) throw ApiError(422, "Produto não encontrado.");
    const std::string name = product->text("nome");
    if (product->text("tipo_cadastro") == "SERVICO")
        throw ApiError(422, "O cadastro " + name + " é um serviço; serviços não movimentam estoque.");
    const bool in = type == "ENTRADA";
    if (!in) {
        // An adjustment is someone's count of what is on the shelf: taking
        // out more than the balance is a typing mistake, not a fact.
        const Thousandths available = stockBalance(sql, productId, depositId);
        if (available < quantity)
            throw ApiError(409, "Estoque insuficiente de " + name + " em " + deposit->text("nome") + ": disponível " +
                                    quantityText(available) + ".");
    }

    const auto booked = moveStock(sql, StockMove{productId, depositId, in ? StockDirection::In : StockDirection::Out,
                                                 quantity, stock_origin::kAdjustment, std::nullopt, ctx.signedIn().id,
                                                 note, storedNow()});
    logActivity(ctx, {"Estoque", in ? "Ajuste de entrada" : "Ajuste de saída", std::to_string(booked.movement),
                      (in ? "Entrada de " : "Saída de ") + quantityText(quantity) + " de " + name + " em " +
                          deposit->text("nome") + ", saldo " + quantityText(booked.balance) +
                          (note.empty() ? "" : ": " + note),
                      unit});
    tx.commit();
    ctx.status = 201;
    return {{"id", booked.movement},   {"produto_id", productId}, {"deposito_id", depositId},
            {"tipo", type},            {"quantidade", quantityFromThousandths(quantity)},
            {"origem", stock_origin::kAdjustment}, {"observacao", note},
            {"saldo_apos", quantityFromThousandths(booked.balance)}};
}

}  // namespace

void addStockRoutes(Router& router) {
    router.add("GET", "/estoque-v28/origens", Access::needs({"produtos_ver"}), origins);
    router.add("GET", "/estoque-v28/movimentos", Access::needs({"produtos_ver"}), movements);
    router.add("POST", "/estoque/ajuste", Access::needs({"estoque_ajustar"}), adjust);
}

}  // namespace mervana::service
