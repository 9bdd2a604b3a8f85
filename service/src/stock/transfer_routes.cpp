/*
 * Serves the list of a unit's transfers and the booking of a new one. Listing runs two queries
 * over the same set of transfer ids, one for the items and one for the headers, and joins them in
 * memory by id. Booking reads the body with readTransfer, checks both units against the user, then
 * lets bookTransfer write inside a WriteTransaction opened here, so the transfer, its movements
 * and the log entry are committed together.
 */
#include "service/src/stock/transfer_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/stock/transfers.hpp"

#include <algorithm>
#include <map>

namespace mervana::service {
namespace {

using nlohmann::json;

// The screen draws every row it gets: the newest 500 by default, at most 2,000.
constexpr std::int64_t kDefaultLimit = 500;
constexpr std::int64_t kMaxLimit = 2000;

json list(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    // A limit outside the range is pulled in, not refused: 0 becomes 1, 9000 becomes 2000, and a
    // missing one becomes 500.
    const std::int64_t limit = std::clamp<std::int64_t>(ctx.queryInt("limite").value_or(kDefaultLimit), 1, kMaxLimit);
    Sql sql(ctx.db);
    // The unit's transfers, either side, newest first: each side through its
    // own index, then the two merged.
    constexpr const char* kChosen =
        "SELECT id FROM (SELECT id FROM transferencias WHERE origem_unidade_id = ? "
        " UNION SELECT id FROM transferencias WHERE destino_unidade_id = ?) t ORDER BY id DESC LIMIT ?";
    // Filled before the headers are read, so that each header can pick up its own items in a
    // single pass.
    std::map<std::int64_t, json> items;
    sql.each(std::string("SELECT i.transferencia_id, i.produto_id, p.codigo, p.nome, i.quantidade "
                         "FROM transferencia_itens i JOIN produtos p ON p.id = i.produto_id "
                         "WHERE i.transferencia_id IN (") + kChosen + ") ORDER BY i.transferencia_id, i.id",
             [&](const Row& row) {
                 auto& list = items[row.integer("transferencia_id")];
                 // operator[] creates a null json for an id seen for the first time; later items
                 // of the same transfer append to the array made here.
                 if (list.is_null()) list = json::array();
                 list.push_back({{"produto_id", row.integer("produto_id")},
                                 {"codigo", row.text("codigo")},
                                 {"nome", row.text("nome")},
                                 {"quantidade", quantityFromThousandths(row.integer("quantidade"))}});
             },
             unit, unit, limit);
    json out = json::array();
    // kChosen takes the unit twice and then the limit, so both queries bind unit, unit, limit in
    // that order. The limit counts transfers, not items. usuarios is a LEFT JOIN so that a
    // transfer without a user is still listed.
    sql.each(std::string("SELECT t.id, t.criado_em, uo.nome AS origem_unidade, dox.nome AS origem_deposito, "
                         "t.origem_unidade_id, t.origem_deposito_id, ud.nome AS destino_unidade, "
                         "ddx.nome AS destino_deposito, t.destino_unidade_id, t.destino_deposito_id, "
                         "us.nome AS usuario, t.observacao FROM transferencias t "
                         "JOIN unidades uo ON uo.id = t.origem_unidade_id "
                         "JOIN depositos dox ON dox.id = t.origem_deposito_id "
                         "JOIN unidades ud ON ud.id = t.destino_unidade_id "
                         "JOIN depositos ddx ON ddx.id = t.destino_deposito_id "
                         "LEFT JOIN usuarios us ON us.id = t.usuario_id "
                         "WHERE t.id IN (") + kChosen + ") ORDER BY t.id DESC",
             [&](const Row& row) {
                 json t = row.json();
                 const auto found = items.find(row.integer("id"));
                 // A transfer without item rows gets an empty array, so itens is present in every
                 // entry.
                 t["itens"] = found == items.end() ? json::array() : found->second;
                 out.push_back(std::move(t));
             },
             unit, unit, limit);
    return out;
}

json create(RequestContext& ctx) {
    const TransferRequest request = readTransfer(ctx.body());
    // The user moves goods only between units they reach, on both sides.
    ctx.requireUnit(request.originUnit);
    ctx.requireUnit(request.destinationUnit);

    Sql sql(ctx.db);
    // Opened before bookTransfer reads the balances, so that the check and the movements relying
    // on it belong to one transaction. An exception on the way skips the commit.
    WriteTransaction tx(ctx.db);
    const auto booked = bookTransfer(sql, request, ctx.signedIn().id, storedNow());
    const auto count = request.items.size();
    // With id 12, two items and the note "urgente", the text ends in ", 2 itens: urgente"; without
    // a note it ends after the count.
    const std::string what = "Transferência #" + std::to_string(booked.id) + " de " + booked.origin + " para " +
                             booked.destination + ", " + std::to_string(count) + (count == 1 ? " item" : " itens") +
                             (request.note.empty() ? "" : ": " + request.note);
    // Logged under the origin unit, where the goods left from.
    logActivity(ctx, {"Estoque", "Transferência entre lojas", std::to_string(booked.id), what, request.originUnit});
    tx.commit();
    ctx.status = 201;
    return {{"id", booked.id}};
}

}  // namespace

void addTransferRoutes(Router& router) {
    router.add("GET", "/transferencias", Access::needs({"estoque_transferir", "produtos_ver"}), list);
    router.add("POST", "/transferencias", Access::needs({"estoque_transferir"}), create);
}

}  // namespace mervana::service
