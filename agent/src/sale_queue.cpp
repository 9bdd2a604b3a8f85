#include "agent/src/sale_queue.hpp"

#include "agent/platform/system.hpp"
#include "agent/src/cached_stock.hpp"
#include "agent/src/utc_time.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <map>

namespace mervana::agent {

using Json = nlohmann::json;

namespace {

std::optional<Json> parseJson(std::string_view text) { return json::read(text); }

std::string productListKey(std::int64_t unitId) {
    return "GET /produtos?unidade_id=" + std::to_string(unitId);
}

// The sale's unit for the access check: an integer, or an integer written as
// a string, which the service may still accept.
std::optional<std::int64_t> saleUnit(const Json& sale) {
    const auto unit = sale.find("unidade_id");
    if (unit == sale.end()) return std::nullopt;
    if (unit->is_number_integer()) return unit->get<std::int64_t>();
    if (!unit->is_string()) return std::nullopt;
    const auto& text = unit->get_ref<const std::string&>();
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

struct SaleItem {
    std::int64_t productId = 0;
    double quantity = 0;
};

struct SaleStock {
    std::int64_t unitId = 0;
    std::vector<SaleItem> items;
};

// Strict reading of the three members the stock adjustment needs: integers
// must be JSON integers, the quantity any JSON number, absent means zero.
std::optional<SaleStock> decodeSaleStock(std::string_view body) {
    const auto doc = parseJson(body);
    if (!doc || !doc->is_object()) return std::nullopt;
    SaleStock sale;
    const auto readInt = [](const Json& obj, const char* key, std::int64_t& out) {
        const auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) return true;
        if (!it->is_number_integer()) return false;
        out = it->get<std::int64_t>();
        return true;
    };
    if (!readInt(*doc, "unidade_id", sale.unitId)) return std::nullopt;
    const auto items = doc->find("itens");
    if (items == doc->end() || items->is_null()) return sale;
    if (!items->is_array()) return std::nullopt;
    for (const auto& item : *items) {
        SaleItem parsed;
        if (item.is_null()) { sale.items.push_back(parsed); continue; }
        if (!item.is_object() || !readInt(item, "produto_id", parsed.productId)) return std::nullopt;
        const auto q = item.find("quantidade");
        if (q != item.end() && !q->is_null()) {
            if (!q->is_number()) return std::nullopt;
            parsed.quantity = q->get<double>();
        }
        sale.items.push_back(parsed);
    }
    return sale;
}

struct RewrittenSale {
    std::string body;
    std::optional<std::int64_t> unit;
};

// The body as it is queued, and its unit, from one reading of the sale.
std::optional<RewrittenSale> rewriteSale(std::string_view body, const std::string& id,
                                         const std::string& queuedAt, bool* tooDeep) {
    json::ReadError error = json::ReadError::None;
    auto doc = json::read(body, &error);
    if (tooDeep) *tooDeep = error == json::ReadError::TooDeep;
    if (!doc || !doc->is_object()) return std::nullopt;
    if (!doc->contains("client_operation_id")) (*doc)["client_operation_id"] = id;
    // The sale keeps the moment it was made, however late it is sent: the
    // point of sale sets it, and a body without one was made about now.
    if (!doc->contains("feita_em")) (*doc)["feita_em"] = queuedAt;
    return RewrittenSale{json::dump(*doc, json::Numbers::AsFloat64), saleUnit(*doc)};
}

}  // namespace

std::optional<std::string> queueSaleBody(std::string_view body, const std::string& id,
                                         const std::string& queuedAt, bool* tooDeep) {
    auto sale = rewriteSale(body, id, queuedAt, tooDeep);
    if (!sale) return std::nullopt;
    return std::move(sale->body);
}

AddedSale addSale(Store& store, const std::string& requestUri, std::string_view body,
                  const std::string& authorization) {
    const std::string session = sessionDigest(authorization);
    if (session.empty()) return {AddedSale::Outcome::NotAllowed, {}};
    const std::string id = newID();
    bool tooDeep = false;
    const auto sale = rewriteSale(body, id, isoUtcNow(), &tooDeep);
    if (!sale) return {tooDeep ? AddedSale::Outcome::TooDeep : AddedSale::Outcome::NotAnObject, {}};
    const std::string& rewritten = sale->body;
    {
        std::lock_guard lock(store.mu);
        // Selling in a unit offline takes a session the service let read
        // that unit's products: nobody else's sale is taken on trust.
        const auto products = sale->unit ? store.cache.find(productListKey(*sale->unit)) : store.cache.end();
        if (products == store.cache.end() || !products->second->readableBy(session))
            return {AddedSale::Outcome::NotAllowed, {}};
        store.queue.push_back(QueueItem{id, requestUri, rewritten, platform::unixSeconds(), {}, 0, session,
                                        store.sessionUserLocked(session)});
        if (!store.saveQueueLocked()) {
            // Not in queue.json means not saved: the cashier must be told, and
            // the sale must not be sent later behind their back. Once the file
            // holds it, the sale stays queued, since it will be sent.
            store.queue.pop_back();
            return {AddedSale::Outcome::NotSaved, {}};
        }
    }
    adjustCachedStock(store, rewritten);
    return {AddedSale::Outcome::Queued, id};
}

void adjustCachedStock(Store& store, std::string_view saleBody) {
    const auto sale = decodeSaleStock(saleBody);
    if (!sale || sale->unitId == 0) return;
    SoldQuantities sold;
    for (const auto& item : sale->items) sold[item.productId] += item.quantity;
    // An item without a product id reads as product 0, as does a cached
    // product whose id is no number: such an item takes nobody's stock.
    sold.erase(0);
    const std::string key = productListKey(sale->unitId);

    // The new list is worked out without the store's lock, from the entry
    // as it was; the lock is taken again only to swap it in, and a list
    // changed meanwhile (another cashier's sale) is worked on again.
    for (;;) {
        CachedEntry entry;
        std::shared_ptr<const StockIndex> index;
        {
            std::lock_guard lock(store.mu);
            const auto it = store.cache.find(key);
            if (it == store.cache.end()) return;
            entry = it->second;
            if (const auto known = store.stockIndexes.find(key);
                known != store.stockIndexes.end() && known->second->of.lock() == entry)
                index = known->second;
        }
        auto lowered = index ? lowerIndexedStock(entry->Body, *index, sold) : std::nullopt;
        if (!lowered) lowered = decodeAndLowerStock(entry->Body, sold);
        if (!lowered || !lowered->changed) return;

        auto updated = std::make_shared<Cached>();
        updated->Status = entry->Status;
        updated->ContentType = entry->ContentType;
        updated->Headers = entry->Headers;
        updated->Body = std::move(lowered->body);
        updated->UpdatedAt = platform::unixSeconds();
        updated->Sessions = entry->Sessions;

        std::lock_guard lock(store.mu);
        const auto it = store.cache.find(key);
        if (it == store.cache.end()) return;
        if (it->second != entry) continue;
        it->second = updated;
        if (lowered->index) {
            lowered->index->of = updated;
            store.stockIndexes[key] = std::make_shared<const StockIndex>(std::move(*lowered->index));
        } else {
            store.stockIndexes.erase(key);
        }
        store.cacheChangedLocked();
        return;
    }
}

}  // namespace mervana::agent
