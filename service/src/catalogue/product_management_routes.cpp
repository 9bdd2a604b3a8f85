#include "service/src/catalogue/product_management_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/catalogue/image_files.hpp"
#include "service/src/catalogue/product_record.hpp"
#include "service/src/contacts/linked_record.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/search_fold.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/stock/stock.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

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
    const std::string search = ctx.queryText("busca");
    const std::string category = ctx.queryText("categoria");
    const std::string inactive = ctx.queryText("mostrar_inativos");
    const bool withInactive = inactive == "true" || inactive == "1";
    Sql sql(ctx.db);
    // The whole list, as the screen opens with it, is kept until the next
    // commit, as the selling list is; filtered ones are small and vary
    // without bound, so they are not kept.
    if (search.empty() && category.empty()) {
        ctx.rawJson = ctx.database.memo(
            "produtos-v28?unidade_id=" + std::to_string(unit) + (withInactive ? "&inativos" : ""),
            [&] { return productRecords(sql, unit, withInactive ? "" : " AND p.ativo = 1", {}, ProductView::Listed); });
        return nullptr;
    }
    std::string where;
    std::vector<SqlValue> values;
    if (!search.empty()) {
        const std::string pattern = likeContaining(foldForSearch(search));
        where += " AND (mv_fold(p.nome) LIKE ? ESCAPE '\\' OR p.codigo LIKE ? ESCAPE '\\' "
                 "OR p.codigo_barras LIKE ? ESCAPE '\\' OR p.gtin_ean LIKE ? ESCAPE '\\')";
        values.insert(values.end(), {pattern, pattern, pattern, pattern});
    }
    if (!category.empty()) {
        where += " AND p.categoria = ?";
        values.push_back(category);
    }
    if (!withInactive) where += " AND p.ativo = 1";
    ctx.rawJson = productRecords(sql, unit, where, values, ProductView::Listed);
    return nullptr;
}

// One whole record, as the product form opens it, with the unit's balance.
json wholeProduct(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    return oneProduct(sql, unit, id);
}

// The unit's deposit that receives the opening stock: its first one in use.
std::int64_t openingDeposit(Sql& sql, std::int64_t unit) {
    const auto deposit = sql.one("SELECT id FROM depositos WHERE unidade_id = ? AND ativo = 1 ORDER BY id", unit);
    if (!deposit) throw ApiError(422, "A unidade não tem depósito ativo para receber o estoque inicial.");
    return deposit->integer("id");
}

// A record may name a stored picture only when it is the one it already
// has: taking another product's would let saving this one remove that file.
constexpr char kNotItsImage[] =
    "A imagem informada não é a imagem atual deste produto. Selecione a imagem novamente.";

json create(RequestContext& ctx) {
    const auto& body = ctx.body();
    const auto unit = requiredInt(body, "unidade_id", "a unidade");
    ctx.requireUnit(unit);
    const ProductRecord record = readProductRecord(body);
    if (storedImageName(record.imagemPath)) throw ApiError(422, kNotItsImage);

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    checkLink(sql, kLinkMainSupplier, record.fornecedorPrincipalId);
    checkAgainstCatalogue(sql, record, std::nullopt);
    const auto id = insertProduct(sql, record);
    // The picture's name carries the new id, so it is written here, inside
    // the transaction; should anything below fail, the file goes with it.
    std::optional<StagedImage> image;
    if (record.image) {
        image.emplace(ctx.config, id, *record.image);
        sql.run("UPDATE produtos SET imagem_path = ? WHERE id = ?", image->imagemPath(), id);
    }
    std::string description = (record.isService() ? "Serviço " : "Produto ") + record.nome + " cadastrado";
    if (record.estoqueInicial > 0) {
        const auto deposit = openingDeposit(sql, unit);
        moveStock(sql, StockMove{id, deposit, StockDirection::In, record.estoqueInicial, stock_origin::kOpening,
                                 std::nullopt, ctx.signedIn().id, "", storedNow()});
        description += ", estoque inicial " + quantityText(record.estoqueInicial);
    }
    logActivity(ctx, {"Produtos", "Produto cadastrado", std::to_string(id), description, unit});
    tx.commit();
    if (image) image->keep();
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
    ProductRecord record = readProductRecord(body);
    // Written before the write lock is taken, so other saves do not wait on
    // the disk; removed again if this save does not commit.
    std::optional<StagedImage> image;
    if (record.image) image.emplace(ctx.config, id, *record.image);

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    const auto current = sql.one("SELECT imagem_path, fornecedor_principal_id FROM produtos WHERE id = ?", id);
    if (!current) throw ApiError(404, "Produto não encontrado.");
    const std::string before = current->text("imagem_path");
    if (image) record.imagemPath = image->imagemPath();
    else if (record.imagemPath != before && storedImageName(record.imagemPath)) throw ApiError(422, kNotItsImage);
    checkLink(sql, kLinkMainSupplier, record.fornecedorPrincipalId,
              current->isNull("fornecedor_principal_id") ? std::nullopt
                                                         : std::optional(current->integer("fornecedor_principal_id")));
    checkAgainstCatalogue(sql, record, id);
    updateProduct(sql, id, record);
    logActivity(ctx, {"Produtos", "Produto alterado", std::to_string(id),
                      (record.isService() ? "Serviço " : "Produto ") + record.nome + " alterado", unit});
    tx.commit();
    if (image) image->keep();
    // The replaced or removed picture goes only now: had the save failed,
    // the row would still name it.
    if (const auto old = storedImageName(before); old && record.imagemPath != before && imageBelongsTo(*old, id))
        removeStoredImage(ctx.config, *old);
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

// A stored picture, served only while its product's row names it: a
// picture being saved, or one replaced whose file could not be removed, is
// not found.
json storedImage(RequestContext& ctx) {
    const std::string& name = ctx.params.at("nome");
    const auto path = std::string(kImageRoute) + name;
    const auto product = storedImageName(path) ? std::optional<std::int64_t>(std::stoll(name)) : std::nullopt;
    if (!product || !Sql(ctx.db).exists("SELECT 1 FROM produtos WHERE id = ? AND imagem_path = ?", *product, path))
        throw ApiError(404, "Imagem não encontrada.");
    auto bytes = readStoredImage(ctx.config, name);
    if (!bytes) throw ApiError(404, "Imagem não encontrada.");
    FileAnswer answer{std::move(*bytes), std::string(imageMediaType(name.substr(name.rfind('.') + 1))), name};
    answer.shownInPage = true;
    // A name is never given to other bytes, so the browser may keep it.
    answer.cacheControl = "private, max-age=31536000, immutable";
    ctx.answerFile(std::move(answer));
    return nullptr;
}

}  // namespace

void addProductManagementRoutes(Router& router) {
    router.add("GET", "/produtos-v28", Access::needs({"produtos_ver"}), managementList);
    router.add("GET", "/produtos-v28/{id}", Access::needs({"produtos_ver"}), wholeProduct);
    router.add("POST", "/produtos-v28", Access::needs({"produtos_cadastrar"}), create);
    router.add("PUT", "/produtos-v28/{id}", Access::needs({"produtos_editar"}), edit);
    router.add("POST", "/produtos/{id}/status", Access::needs({"produtos_excluir"}), setStatus);
    router.add("GET", "/produtos-v28/imagens/{nome}", Access::needs({"produtos_ver"}), storedImage);
}

}  // namespace mervana::service
