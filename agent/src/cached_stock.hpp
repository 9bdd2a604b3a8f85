#pragma once
// The stock that queued sales take out of a unit's cached product list.
//
// Decoding and encoding the list again for every sale costs a cashier a
// noticeable pause once the list holds thousands of products, so the list
// is brought to its canonical text once (compact, members in ascending name
// order, numbers in their shortest form) and indexed: where each product's
// estoque_nuvem value sits in that text. Later sales rewrite only those few
// bytes, which gives the very text a full decode and encode would.

#include "agent/src/store.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervana::agent {

struct StockIndex {
    struct Product {
        std::int64_t id = 0;
        bool hasStock = false;        // whether the object has estoque_nuvem
        std::size_t begin = 0;        // its value's bytes in the text: [begin, end)
        std::size_t end = 0;
        double stock = 0;             // its value; 0 when it is not a number
    };
    std::vector<Product> products;    // the array's objects in order; nulls left out
    std::weak_ptr<const Cached> of;   // the cache entry whose body this indexes
};

// Quantities sold by product id, summed over the sale's items.
using SoldQuantities = std::map<std::int64_t, double>;

// A product's id as the adjustment reads it: the number cut towards zero,
// 0 when it does not fit a 64-bit integer.
std::int64_t productIdOf(double id);

// The index of a list in canonical text; nothing when the text is not an
// array of objects and nulls in that form.
std::optional<StockIndex> indexStock(std::string_view list);

struct LoweredStock {
    bool changed = false;
    std::string body;                 // the new canonical text, when changed
    std::optional<StockIndex> index;  // of body
};

// The list with each sold product's estoque_nuvem lowered by its quantity,
// read from the index of its canonical text. Nothing when a sold product
// has no estoque_nuvem to rewrite: decodeAndLowerStock handles that.
std::optional<LoweredStock> lowerIndexedStock(std::string_view list, const StockIndex& index,
                                              const SoldQuantities& sold);

// The same by decoding the list and encoding it again; nothing when the
// text is not an array of objects (nulls allowed).
std::optional<LoweredStock> decodeAndLowerStock(std::string_view list, const SoldQuantities& sold);

}  // namespace mervana::agent
