/*
 * Serves the client and supplier management paths, with create and edit written once for both
 * lists and told apart by the ContactKind the route passes. A write checks the body first, then
 * runs the stored-data checks, the row and its activity entry inside one transaction, and reads
 * the contact back after the commit for the answer. The history handlers confirm that the id
 * belongs to their list before they narrow the rows to the user's unit.
 */
#include "service/src/contacts/contact_management_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/contacts/contact_record.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"

namespace mervana::service {
namespace {

using nlohmann::json;

// A client's history is long in a shop that sells to it daily; the screen
// shows every row it receives.
constexpr std::int64_t kHistoryLimit = 1000;

// Compares addresses, not contents, so the kind has to be the kClientKind object itself; a copy of
// it would be logged under Fornecedores.
const char* listModule(const ContactKind& kind) { return &kind == &kClientKind ? "Clientes" : "Fornecedores"; }
std::string capitalNoun(const ContactKind& kind) { return &kind == &kClientKind ? "Cliente" : "Fornecedor"; }

json oneContact(Sql& sql, const ContactKind& kind, std::int64_t id) {
    // Inactive contacts are included because an edit may just have saved this one with ativo
    // false, and its answer would otherwise be a 404.
    auto found = contactRecords(sql, kind, {.withInactive = true, .id = id});
    if (found.empty()) throw ApiError(404, kind.notFound);
    return std::move(found[0]);
}

json create(RequestContext& ctx, const ContactKind& kind) {
    const ContactRecord record = readContactRecord(ctx.body());
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    checkAgainstContacts(sql, kind, record, std::nullopt);
    const auto id = insertContact(sql, kind, record);
    // Logged before the commit, so if this throws the commit is not reached and no contact is
    // saved without its entry.
    logActivity(ctx, {listModule(kind), capitalNoun(kind) + " cadastrado", std::to_string(id),
                      capitalNoun(kind) + " " + record.nome + " cadastrado", std::nullopt});
    tx.commit();
    ctx.status = 201;
    return oneContact(sql, kind, id);
}

json edit(RequestContext& ctx, const ContactKind& kind) {
    const auto id = ctx.idParam("id");
    // Comes before the lookup, so an invalid body sent for an unknown id answers 422, not 404.
    const ContactRecord record = readContactRecord(ctx.body());
    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    // A client's id under the suppliers' path is not found, and the other
    // way round: the two lists never mix.
    if (!sql.exists("SELECT 1 FROM contatos WHERE id = ? AND tipo = ?", id, kind.tipo))
        throw ApiError(404, kind.notFound);
    // Passing the id keeps the contact from clashing with its own document and lets it keep the
    // seller it already has, even one since made inactive.
    checkAgainstContacts(sql, kind, record, id);
    updateContact(sql, id, record);
    logActivity(ctx, {listModule(kind), capitalNoun(kind) + " alterado", std::to_string(id),
                      capitalNoun(kind) + " " + record.nome + " alterado", std::nullopt});
    tx.commit();
    return oneContact(sql, kind, id);
}

json clientList(RequestContext& ctx) {
    const std::string inactive = ctx.queryText("mostrar_inativos");
    Sql sql(ctx.db);
    return contactRecords(sql, kClientKind,
                          {.search = ctx.queryText("busca"), .withInactive = inactive == "true" || inactive == "1"});
}

// The client's sales in the units the user may see, newest first.
json clientSales(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    if (!sql.exists("SELECT 1 FROM contatos WHERE id = ? AND tipo = 'CLIENTE'", id))
        throw ApiError(404, kClientKind.notFound);
    const User& user = ctx.signedIn();
    std::string scope;
    // Values in the order of the question marks: the client, the unit if scope adds its mark, then
    // the limit. Client 7 seen by a user of unit 3 gives {7, 3, 1000}; seen by an admin, {7,
    // 1000}.
    std::vector<SqlValue> bound = {id};
    if (!user.isAdmin() && !user.todasUnidades) {
        scope = " AND v.unidade_id = ?";
        // A user tied to no unit is bound to 0, so the condition stays in place instead of opening
        // every unit.
        bound.emplace_back(user.unidadeId ? *user.unidadeId : 0);
    }
    bound.emplace_back(kHistoryLimit);
    return sql.records(JsonShape().money({"total"}),
                       "SELECT v.id, v.vendido_em, v.total, v.forma_pagamento, v.status, u.nome AS unidade "
                       "FROM vendas v JOIN unidades u ON u.id = v.unidade_id WHERE v.cliente_id = ?" +
                           scope + " ORDER BY v.vendido_em DESC, v.id DESC LIMIT ?",
                       bound);
}

// The supplier's purchases in the units the user may see, newest first.
json supplierPurchases(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    if (!sql.exists("SELECT 1 FROM contatos WHERE id = ? AND tipo = 'FORNECEDOR'", id))
        throw ApiError(404, kSupplierKind.notFound);
    const User& user = ctx.signedIn();
    std::string scope;
    std::vector<SqlValue> bound = {id};
    if (!user.isAdmin() && !user.todasUnidades) {
        scope = " AND c.unidade_id = ?";
        // Has to be added between the supplier's id and the limit, because scope puts its mark
        // between theirs.
        bound.emplace_back(user.unidadeId ? *user.unidadeId : 0);
    }
    bound.emplace_back(kHistoryLimit);
    return sql.records(JsonShape().money({"total"}),
                       "SELECT c.id, c.comprado_em, c.documento, c.total, c.forma_pagamento, c.status, u.nome AS unidade "
                       "FROM compras c JOIN unidades u ON u.id = c.unidade_id WHERE c.fornecedor_id = ?" +
                           scope + " ORDER BY c.comprado_em DESC, c.id DESC LIMIT ?",
                       bound);
}

}  // namespace

void addContactManagementRoutes(Router& router) {
    // GET /fornecedores-v28 is the plain supplier list's (contact_routes.cpp):
    // the product form reads it too, with wider permissions.
    router.add("GET", "/clientes-v28", Access::needs({"clientes_ver"}), clientList);
    // The kind comes from the path alone; nothing in the body can move a contact to the other
    // list.
    router.add("POST", "/clientes-v28", Access::needs({"clientes_cadastrar"}),
               [](RequestContext& ctx) { return create(ctx, kClientKind); });
    router.add("PUT", "/clientes-v28/{id}", Access::needs({"clientes_editar"}),
               [](RequestContext& ctx) { return edit(ctx, kClientKind); });
    router.add("POST", "/fornecedores-v28", Access::needs({"fornecedores_cadastrar"}),
               [](RequestContext& ctx) { return create(ctx, kSupplierKind); });
    router.add("PUT", "/fornecedores-v28/{id}", Access::needs({"fornecedores_editar"}),
               [](RequestContext& ctx) { return edit(ctx, kSupplierKind); });
    router.add("GET", "/clientes-v28/{id}/vendas", Access::needs({"clientes_ver"}), clientSales);
    router.add("GET", "/fornecedores-v28/{id}/compras", Access::needs({"fornecedores_ver"}), supplierPurchases);
}

}  // namespace mervana::service
