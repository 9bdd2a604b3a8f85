#include "service/src/catalogue/product_routes.hpp"

#include "service/src/catalogue/product_management_routes.hpp"

#include "common/json_writer.hpp"
#include "service/src/core/money.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"

namespace mervana::service {
namespace {

// The list every selling and stock form reads, so it is written straight
// from the rows (with ten thousand products a JSON tree would double the
// time), and kept until the next commit: every till of every unit opens
// with it, and between sales nothing in it changes.
std::string writeUnitProducts(SQLite::Database& db, std::int64_t unit) {
    static const char* const kText[] = {"tipo_cadastro", "codigo", "codigo_barras", "nome", "marca",
                                        "categoria", "unidade"};
    std::string out;
    out.reserve(1 << 20);
    out += '[';
    bool first = true;
    const auto number = [&](const char* name, double value) {
        out += ",\"";
        out += name;
        out += "\":";
        json::appendNumber(out, value);
    };
    Sql(db).each(
        "SELECT p.id, p.tipo_cadastro, p.codigo, p.codigo_barras, p.nome, p.marca, p.categoria, "
        "p.unidade, p.custo, p.preco, p.estoque_minimo, p.estoque_maximo, p.localizacao, "
        // Per product through the stock's primary key, in the name
        // index's order: no temporary tables for grouping or sorting.
        "(SELECT COALESCE(SUM(e.quantidade), 0) FROM estoque e JOIN depositos d ON d.id = e.deposito_id "
        " WHERE e.produto_id = p.id AND d.unidade_id = ?) AS estoque_nuvem "
        "FROM produtos p WHERE p.ativo = 1 ORDER BY p.nome COLLATE NOCASE, p.id",
        [&](const Row& row) {
            if (!first) out += ',';
            first = false;
            out += "{\"id\":";
            out += std::to_string(row.integer("id"));
            for (const char* name : kText) {
                out += ",\"";
                out += name;
                out += "\":";
                json::appendString(out, row.text(name));
            }
            number("custo", reaisFromCents(row.integer("custo")));
            number("preco", reaisFromCents(row.integer("preco")));
            number("estoque_minimo", quantityFromThousandths(row.integer("estoque_minimo")));
            number("estoque_maximo", quantityFromThousandths(row.integer("estoque_maximo")));
            out += ",\"localizacao\":";
            json::appendString(out, row.text("localizacao"));
            number("estoque_nuvem", quantityFromThousandths(row.integer("estoque_nuvem")));
            out += ",\"ativo\":true}";
        },
        unit);
    out += ']';
    return out;
}

nlohmann::json unitProducts(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    ctx.rawJson = ctx.database.memo("produtos?unidade_id=" + std::to_string(unit),
                                    [&] { return writeUnitProducts(ctx.db, unit); });
    return nullptr;
}

// The categories in use, for the filters and the product form.
nlohmann::json categories(RequestContext& ctx) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& row : Sql(ctx.db).all("SELECT DISTINCT categoria FROM produtos WHERE categoria <> '' "
                                           "ORDER BY categoria COLLATE NOCASE"))
        out.push_back(row.text("categoria"));
    return out;
}

}  // namespace

void addProductRoutes(Router& router) {
    router.add("GET", "/produtos", Access::needs({"produtos_ver", "pdv_vender"}), unitProducts);
    router.add("GET", "/produtos-v28/categorias", Access::needs({"produtos_ver"}), categories);
    addProductManagementRoutes(router);
}

}  // namespace mervana::service
