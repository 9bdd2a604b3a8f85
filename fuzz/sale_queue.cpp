// A sale taken offline: the body the browser posted is rewritten for the
// queue, and its quantities are taken out of the cached product list of its
// unit. The input is the sale's body, then a NUL byte and the product list
// the service last answered for that unit (none without the NUL).

#include "agent/src/sale_queue.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "fuzz/support/invariant.hpp"
#include "fuzz/support/scratch_dir.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace {

using Json = nlohmann::json;
using mervana::fuzz::require;
namespace json = mervana::json;

constexpr char kId[] = "0123456789abcdef0123456789abcdef";
constexpr char kQueuedAt[] = "2026-12-16T00:31:05.000Z";
// The digest of the session the product list was answered to.
constexpr char kSession[] = "2c18353851a47a524fc34474f6b829d9975c3c1c04b6f36729a38f6c42a98ea7";

// A value as the queue writes it: numbers as the 64-bit floats they read as.
std::string asQueued(const Json& value) { return json::dump(value, json::Numbers::AsFloat64); }

// Whether the stock adjustment may read the sale: unidade_id an integer,
// itens a list of objects whose produto_id is an integer and quantidade a
// number; any of them may be missing or null.
bool strictlyReadable(const Json& sale) {
    const auto absentOr = [](const Json& object, const char* key, auto&& fits) {
        const auto it = object.find(key);
        return it == object.end() || it->is_null() || fits(*it);
    };
    const auto integer = [](const Json& v) { return v.is_number_integer(); };
    const auto number = [](const Json& v) { return v.is_number(); };
    if (!sale.is_object() || !absentOr(sale, "unidade_id", integer)) return false;
    return absentOr(sale, "itens", [&](const Json& items) {
        if (!items.is_array()) return false;
        for (const auto& item : items)
            if (!item.is_null() && (!item.is_object() || !absentOr(item, "produto_id", integer) ||
                                    !absentOr(item, "quantidade", number)))
                return false;
        return true;
    });
}

// The ids the sale sells a quantity of, as the agent matches them.
std::set<std::int64_t> soldIds(const Json& sale) {
    std::set<std::int64_t> ids;
    const auto items = sale.find("itens");
    if (items == sale.end() || !items->is_array()) return ids;
    for (const auto& item : *items) {
        if (!item.is_object()) continue;
        const auto id = item.find("produto_id");
        ids.insert(id != item.end() && id->is_number_integer() ? id->get<std::int64_t>() : 0);
    }
    return ids;
}

void checkRewrite(const Json& sale, const std::string& rewritten) {
    const auto doc = json::read(rewritten);
    require(doc && doc->is_object(), "a queued sale is a JSON object");
    require(doc->contains("client_operation_id"), "a queued sale has client_operation_id");
    require(doc->contains("feita_em"), "a queued sale has feita_em");
    for (const auto& [key, added] : {std::pair{"client_operation_id", kId}, std::pair{"feita_em", kQueuedAt}})
        if (!sale.contains(key)) require((*doc)[key] == added, "an absent operation id or time is added");
    for (const auto& [key, value] : sale.items())
        require(doc->contains(key) && asQueued((*doc)[key]) == asQueued(value),
                "every member of the sale is queued as it was posted");
    require(doc->size() == sale.size() + !sale.contains("client_operation_id") + !sale.contains("feita_em"),
            "a queued sale gains only its operation id and time");
    const auto twice = mervana::agent::queueSaleBody(rewritten, "another-id", "2027-01-01T00:00:00.000Z");
    require(twice == rewritten, "rewriting a queued sale again changes nothing");
}

void checkStock(const Json* sale, const std::string& before, const std::string& after) {
    if (after == before) return;
    require(sale && strictlyReadable(*sale), "only a sale read strictly changes the cached stock");
    const auto was = json::read(before);
    const auto is = json::read(after);
    require(was && was->is_array(), "only a product list is adjusted");
    require(is && is->is_array(), "an adjusted product list is a JSON array");
    require(is->size() == was->size(), "an adjusted product list keeps every product");
    const auto sold = soldIds(*sale);
    for (std::size_t i = 0; i < was->size(); ++i) {
        const Json& old = (*was)[i];
        const Json& now = (*is)[i];
        if (asQueued(old) == asQueued(now)) continue;
        require(old.is_object() && now.is_object(), "only product objects change");
        // A product's id is its numeric id cut towards zero, else 0, which
        // an item without produto_id sells too.
        const auto id = old.find("id");
        std::int64_t productId = 0;
        if (id != old.end() && id->is_number_integer()) productId = id->get<std::int64_t>();
        else if (id != old.end() && id->is_number_float()) {
            const double value = id->get<double>();
            require(std::fabs(value) < 9.2e18, "a product whose id no integer holds never changes");
            productId = static_cast<std::int64_t>(value);
        }
        require(sold.count(productId) == 1, "only a product the sale sells changes");
        Json oldRest = old, nowRest = now;
        oldRest.erase("estoque_nuvem");
        nowRest.erase("estoque_nuvem");
        require(asQueued(oldRest) == asQueued(nowRest), "a product changes only in estoque_nuvem");
        require(now["estoque_nuvem"].is_number() || now["estoque_nuvem"].is_null(),
                "an adjusted stock is a number");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nul = input.find('\0');
    const std::string_view body = input.substr(0, nul);
    const bool hasList = nul != std::string_view::npos;
    const std::string list(hasList ? input.substr(nul + 1) : std::string_view());

    json::ReadError error = json::ReadError::None;
    const auto sale = json::read(body, &error);
    bool tooDeep = false;
    const auto rewritten = mervana::agent::queueSaleBody(body, kId, kQueuedAt, &tooDeep);
    require(rewritten.has_value() == (sale && sale->is_object()), "a sale is queued when it is a JSON object");
    require(tooDeep == (error == json::ReadError::TooDeep), "a body nested too deeply is told apart");
    if (rewritten) checkRewrite(*sale, *rewritten);

    // The product list of the sale's unit, as the proxy caches it.
    mervana::agent::Store store;
    store.dir = mervana::fuzz::scratchDir();
    std::int64_t unit = 1;
    if (sale && sale->is_object())
        if (const auto u = sale->find("unidade_id"); u != sale->end() && u->is_number_integer())
            unit = u->get<std::int64_t>();
    const std::string key = "GET /produtos?unidade_id=" + std::to_string(unit);
    if (hasList) store.putCache(key, 200, {{"Content-Type", "application/json"}}, list, kSession);

    const auto adjusted = rewritten ? json::read(*rewritten) : sale;
    mervana::agent::adjustCachedStock(store, rewritten ? *rewritten : std::string(body));
    const auto cached = store.getCache(key);
    require(static_cast<bool>(cached) == hasList, "the stock adjustment adds no cache entry");
    if (!cached) return 0;
    const auto& entry = *cached;
    require(entry.Status == 200 && entry.ContentType == "application/json",
            "an adjusted entry keeps its status and content type");
    checkStock(adjusted ? &*adjusted : nullptr, list, entry.Body);
    return 0;
}
