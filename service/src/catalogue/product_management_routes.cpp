#include "service/src/catalogue/product_management_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/catalogue/product_record.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/stock/stock.hpp"

#include <algorithm>
#include <cctype>

namespace mervana::service {
namespace {

using nlohmann::json;

json oneProduct(Sql& sql, std::int64_t unit, std::int64_t id) {
    auto found = json::parse(productRecords(sql, unit, " AND p.id = ?", {id}));
    if (found.empty()) throw ApiError(404, "Produto não encontrado.");
    return std::move(found[0]);
}

json managementList(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    std::string where;
    std::vector<SqlValue> values;
    if (const std::string search = ctx.queryText("busca"); !search.empty()) {
        const std::string pattern = likeContaining(search);
        where += " AND (p.nome LIKE ? ESCAPE '\\' OR p.codigo LIKE ? ESCAPE '\\' OR p.codigo_barras LIKE ? ESCAPE '\\' "
                 "OR p.gtin_ean LIKE ? ESCAPE '\\')";
        values.insert(values.end(), {pattern, pattern, pattern, pattern});
    }
    if (const std::string category = ctx.queryText("categoria"); !category.empty()) {
        where += " AND p.categoria = ?";
        values.push_back(category);
    }
    const std::string inactive = ctx.queryText("mostrar_inativos");
    if (inactive != "true" && inactive != "1") where += " AND p.ativo = 1";
    Sql sql(ctx.db);
    ctx.rawJson = productRecords(sql, unit, where, values);
    return nullptr;
}

// The unit's deposit that receives the opening stock: its first one in use.
std::int64_t openingDeposit(Sql& sql, std::int64_t unit) {
    const auto deposit = sql.one("SELECT id FROM depositos WHERE unidade_id = ? AND ativo = 1 ORDER BY id", unit);
    if (!deposit) throw ApiError(422, "A unidade não tem depósito ativo para receber o estoque inicial.");
    return deposit->integer("id");
}

json create(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto unit = requiredInt(body, "unidade_id", "a unidade");
    ctx.requireUnit(unit);
    const ProductRecord record = readProductRecord(body);

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    checkAgainstCatalogue(sql, record, std::nullopt);
    const auto id = insertProduct(sql, record);
    std::string description = (record.isService() ? "Serviço " : "Produto ") + record.nome + " cadastrado";
    if (record.estoqueInicial > 0) {
        const auto deposit = openingDeposit(sql, unit);
        moveStock(sql, StockMove{id, deposit, StockDirection::In, record.estoqueInicial, stock_origin::kOpening,
                                 std::nullopt, ctx.signedIn().id, "", storedNow()});
        description += ", estoque inicial " + quantityText(record.estoqueInicial);
    }
    logActivity(ctx, {"Produtos", "Produto cadastrado", std::to_string(id), description, unit});
    tx.commit();
    ctx.status = 201;
    return oneProduct(sql, unit, id);
}

json edit(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    const auto& body = ctx.body();
    const auto unit = requiredInt(body, "unidade_id", "a unidade");
    ctx.requireUnit(unit);
    // The balance belongs to the stock module from the product's creation
    // on: whatever opening stock an edit carries is not booked.
    const ProductRecord record = readProductRecord(body);

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    if (!sql.exists("SELECT 1 FROM produtos WHERE id = ?", id)) throw ApiError(404, "Produto não encontrado.");
    checkAgainstCatalogue(sql, record, id);
    updateProduct(sql, id, record);
    logActivity(ctx, {"Produtos", "Produto alterado", std::to_string(id),
                      (record.isService() ? "Serviço " : "Produto ") + record.nome + " alterado", unit});
    tx.commit();
    return oneProduct(sql, unit, id);
}

json setStatus(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    const auto active = optionalBool(ctx.body(), "ativo");
    if (!active) throw ApiError(422, "Informe ativo: verdadeiro ou falso.");
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const auto product = sql.one("SELECT nome FROM produtos WHERE id = ?", id);
    if (!product) throw ApiError(404, "Produto não encontrado.");
    sql.run("UPDATE produtos SET ativo = ? WHERE id = ?", *active, id);
    logActivity(ctx, {"Produtos", *active ? "Produto reativado" : "Produto inativado", std::to_string(id),
                      product->text("nome") + (*active ? " reativado" : " inativado"), std::nullopt});
    tx.commit();
    return {{"id", id}, {"ativo", *active}};
}

}  // namespace

void addProductManagementRoutes(Router& router) {
    router.add("GET", "/produtos-v28", Access::needs({"produtos_ver"}), managementList);
    router.add("POST", "/produtos-v28", Access::needs({"produtos_cadastrar"}), create);
    router.add("PUT", "/produtos-v28/{id}", Access::needs({"produtos_editar"}), edit);
    router.add("POST", "/produtos/{id}/status", Access::needs({"produtos_excluir"}), setStatus);
}

}  // namespace mervana::service
