// The stock a queued sale takes out of a cached product list: rewriting only
// the stock figures of the list's canonical text must give the very text a
// full decode and encode gives, and leave an index equal to a fresh one.
// The input is a product list, then a NUL byte and the sale's quantities:
// each pair of bytes a product id (-2 to 9) and a quantity in quarters.

#include "agent/src/cached_stock.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "fuzz/support/invariant.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

namespace {

using mervana::fuzz::require;
using namespace mervana::agent;
namespace json = mervana::json;

bool sameIndex(const StockIndex& a, const StockIndex& b) {
    if (a.products.size() != b.products.size()) return false;
    for (std::size_t i = 0; i < a.products.size(); ++i) {
        const auto& x = a.products[i];
        const auto& y = b.products[i];
        if (std::tie(x.id, x.hasStock, x.begin, x.end) != std::tie(y.id, y.hasStock, y.begin, y.end)) return false;
        // Equal values, or both not numbers at all.
        if (!(x.stock == y.stock || (x.stock != x.stock && y.stock != y.stock))) return false;
    }
    return true;
}

bool listOfObjects(const nlohmann::json& doc) {
    if (!doc.is_array()) return false;
    for (const auto& item : doc)
        if (!item.is_null() && !item.is_object()) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nul = input.find('\0');
    const std::string_view list = input.substr(0, nul);
    SoldQuantities sold;
    if (nul != std::string_view::npos)
        for (std::size_t i = nul + 1; i + 1 < input.size(); i += 2)
            sold[static_cast<std::int8_t>(input[i]) % 12 - 2] += static_cast<std::int8_t>(input[i + 1]) / 4.0;

    (void)indexStock(list);  // any text: an answer, never a crash
    const auto doc = json::read(list);
    if (!doc) return 0;
    std::string canonical;
    try {
        canonical = json::dump(*doc, json::Numbers::AsFloat64);
    } catch (const std::exception&) {
        return 0;
    }
    const auto index = indexStock(canonical);
    require(index.has_value() == listOfObjects(*doc), "the canonical text of a list of objects is indexed");
    if (!index) return 0;

    const auto decoded = decodeAndLowerStock(canonical, sold);
    require(decoded.has_value(), "a list of objects is lowered by decoding");
    const auto indexed = lowerIndexedStock(canonical, *index, sold);
    if (!indexed) return 0;  // a sold product without estoque_nuvem: decoding does it
    require(indexed->changed == decoded->changed, "both ways agree on whether the list changed");
    if (!indexed->changed) return 0;
    require(indexed->body == decoded->body, "both ways give the same text");
    const auto fresh = indexStock(indexed->body);
    require(fresh && indexed->index && sameIndex(*fresh, *indexed->index),
            "the rewritten text's index is the one indexing it afresh gives");
    return 0;
}
