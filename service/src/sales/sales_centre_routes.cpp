#include "service/src/sales/sales_centre_routes.hpp"

#include "service/src/core/money.hpp"
#include "service/src/db/search_fold.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/settings/shop_time.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <tuple>

namespace mervana::service {
namespace {

using nlohmann::json;

// The newest rows answer; older ones are found by searching.
constexpr std::int64_t kMaxRows = 500;
constexpr char kNoClient[] = "Consumidor";

// What a search text may stand for: a client's name, a number, a status.
struct Search {
    std::string namePattern;            // LIKE pattern over folded names; empty: no search
    bool matchesNoClient = false;       // the text is part of "Consumidor"
    std::optional<std::int64_t> number; // digits only, with an optional leading "#"
    std::string status;                 // upper-cased
};

Search readSearch(const std::string& text) {
    Search s;
    if (text.empty()) return s;
    const std::string folded = foldForSearch(text);
    s.namePattern = likeContaining(folded);
    s.matchesNoClient = foldForSearch(kNoClient).find(folded) != std::string::npos;
    const std::string digits = text.front() == '#' ? text.substr(1) : text;
    if (!digits.empty() && digits.size() <= 18 &&
        std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        s.number = std::stoll(digits);
    s.status = text;
    for (auto& c : s.status) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The filter of one of the two lists (alias x), with its values in order.
std::string searchFilter(const Search& s, std::vector<SqlValue>& values) {
    if (s.namePattern.empty()) return "";
    std::string where = " AND (x.cliente_id IN (SELECT id FROM contatos WHERE mv_fold(nome) LIKE ? ESCAPE '\\')";
    values.emplace_back(s.namePattern);
    if (s.matchesNoClient) where += " OR x.cliente_id IS NULL";
    if (s.number) {
        where += " OR x.id = ?";
        values.emplace_back(*s.number);
    }
    where += " OR x.status = ?)";
    values.emplace_back(s.status);
    return where;
}

struct CentreRow {
    std::string at;  // stored time, for the merge
    std::int64_t id;
    bool isOrder;
    json row;
};

// Each list walks its (unit, time) index newest first and stops at the
// bound, so a unit's years of history are never sorted as a whole.
// Each row's time is shown by the shop's clock, "01/05/2026 10:45" for the
// stored "2026-05-01T13:45:00" in São Paulo.
void readList(Sql& sql, const ShopCalendar& shop, bool orders, std::int64_t unit, const Search& search,
              std::vector<CentreRow>& out) {
    std::vector<SqlValue> values{unit};
    const std::string filter = searchFilter(search, values);
    values.emplace_back(kMaxRows);
    const std::string sqlText =
        orders ? "SELECT x.id, x.criado_em AS momento, x.orcamento_id, x.status, x.forma_pagamento, x.total, "
                 "COALESCE(c.nome, '" + std::string(kNoClient) + "') AS cliente, COALESCE(s.nome, '') AS vendedor, "
                 "u.nome AS unidade FROM pedidos_venda x INDEXED BY pedidos_venda_unidade "
                 "JOIN unidades u ON u.id = x.unidade_id LEFT JOIN contatos c ON c.id = x.cliente_id "
                 "LEFT JOIN vendedores s ON s.id = x.vendedor_id WHERE x.unidade_id = ?" + filter +
                 " ORDER BY x.criado_em DESC, x.id DESC LIMIT ?"
               : "SELECT x.id, x.vendido_em AS momento, x.origem, x.status, x.forma_pagamento, x.total, "
                 "COALESCE(c.nome, '" + std::string(kNoClient) + "') AS cliente, COALESCE(s.nome, '') AS vendedor, "
                 "u.nome AS unidade FROM vendas x INDEXED BY vendas_unidade "
                 "JOIN unidades u ON u.id = x.unidade_id LEFT JOIN contatos c ON c.id = x.cliente_id "
                 "LEFT JOIN vendedores s ON s.id = x.vendedor_id WHERE x.unidade_id = ?" + filter +
                 " ORDER BY x.vendido_em DESC, x.id DESC LIMIT ?";
    sql.visitRows(sqlText, values, [&](const Row& r) {
        const std::string at = r.text("momento");
        std::string origin;
        if (!orders)
            origin = r.text("origem");
        else if (r.isNull("orcamento_id"))
            origin = "PEDIDO";
        else
            origin = "ORÇAMENTO #" + std::to_string(r.integer("orcamento_id"));
        out.push_back({at, r.integer("id"), orders,
                       json{{"tipo", orders ? "PEDIDO" : "VENDA"},
                            {"id", r.integer("id")},
                            {"data", shop.shownTime(at)},
                            {"origem", origin},
                            {"cliente", r.text("cliente")},
                            {"vendedor", r.text("vendedor")},
                            {"unidade", r.text("unidade")},
                            {"pagamento", r.text("forma_pagamento")},
                            {"total", reaisFromCents(r.integer("total"))},
                            {"status", r.text("status")}}});
    });
}

json centre(RequestContext& ctx) {
    const auto unit = ctx.unitFromQuery();
    const Search search = readSearch(ctx.queryText("busca"));
    Sql sql(ctx.db);
    std::vector<CentreRow> orders, sales;
    // Both lists from one snapshot, so an order finalised meanwhile is not
    // shown open beside its own sale.
    SQLite::Transaction snapshot(ctx.db, SQLite::TransactionBehavior::DEFERRED);
    const ShopCalendar shop(sql);
    readList(sql, shop, true, unit, search, orders);
    readList(sql, shop, false, unit, search, sales);
    snapshot.commit();
    // Newest first by time, then number; a sale before an order of the same moment.
    const auto newer = [](const CentreRow& a, const CentreRow& b) {
        return std::tie(a.at, a.id, b.isOrder) > std::tie(b.at, b.id, a.isOrder);
    };
    std::vector<CentreRow> merged;
    merged.reserve(orders.size() + sales.size());
    std::merge(std::make_move_iterator(orders.begin()), std::make_move_iterator(orders.end()),
               std::make_move_iterator(sales.begin()), std::make_move_iterator(sales.end()),
               std::back_inserter(merged), newer);
    json answer = json::array();
    for (auto& row : merged) {
        if (answer.size() == static_cast<std::size_t>(kMaxRows)) break;
        answer.push_back(std::move(row.row));
    }
    return answer;
}

}  // namespace

void addSalesCentreRoutes(Router& router) {
    router.add("GET", "/central-vendas", Access::needs({"vendas_ver"}), centre);
}

}  // namespace mervana::service
