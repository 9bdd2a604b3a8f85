/*
 * Subtracts sold quantities from the stock figures in a JSON product list. indexStock walks the
 * compact text once and keeps each product's id, stock and the byte range of that stock;
 * lowerIndexedStock uses these ranges to splice new numbers into a copy without parsing it, and
 * returns an index that fits the new text. decodeAndLowerStock reaches the same end through a full
 * parse, which also copes with blanks and with products lacking the stock member. An index is only
 * valid with the exact text it was made from.
 */
#include "agent/src/cached_stock.hpp"

#include "common/json_reader.hpp"
#include "common/json_writer.hpp"

#include <charconv>
#include <cmath>

namespace mervana::agent {
namespace {

// A JSON number's value, when the text is one.
std::optional<double> numberIn(std::string_view text) {
    // Without the test of the first character, from_chars would also accept the bare words inf and
    // nan.
    if (text.empty() || !(text.front() == '-' || (text.front() >= '0' && text.front() <= '9'))) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12x" stops before the x and gives nothing, as does a number
    // too large for a double.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Walks compact JSON text: no blanks are expected between tokens, since the
// canonical form has none; anything else makes the walk fail.
class CompactWalker {
public:
    explicit CompactWalker(std::string_view text) : text_(text) {}

    std::size_t at() const { return pos_; }
    bool done() const { return pos_ == text_.size(); }
    bool take(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool takeWord(std::string_view word) {
        // A string cut off right after a backslash leaves pos_ one past the end, where substr
        // would throw.
        if (pos_ > text_.size() || text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    // A string's raw text between its quotes, escapes left as written.
    std::optional<std::string_view> string() {
        if (!take('"')) return std::nullopt;
        const std::size_t start = pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            // Steps over the escaped character too, so that \" does not end the string.
            if (c == '\\') pos_ += 2;
            else if (c == '"') return text_.substr(start, pos_++ - start);
            else ++pos_;
        }
        return std::nullopt;
    }
    // Steps over one value of any kind, nested ones with their contents.
    bool skipValue() {
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        if (c == '"') return string().has_value();
        if (c != '{' && c != '[') {
            // A number or bare word runs up to the next comma or closing bracket; its spelling is
            // not checked here.
            const std::size_t start = pos_;
            while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != ']' && text_[pos_] != '}') ++pos_;
            return pos_ > start;
        }
        int depth = 0;
        while (pos_ < text_.size()) {
            const char d = text_[pos_];
            // Strings are stepped over whole, so a bracket inside one does not change the depth:
            // {"a":"}"} ends at its last brace.
            if (d == '"') {
                if (!string()) return false;
                continue;
            }
            ++pos_;
            if (d == '{' || d == '[') ++depth;
            else if ((d == '}' || d == ']') && --depth == 0) return true;
        }
        return false;
    }
    std::string_view slice(std::size_t begin) const { return text_.substr(begin, pos_ - begin); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<StockIndex::Product> indexProduct(CompactWalker& walk) {
    StockIndex::Product product;
    if (!walk.take('{')) return std::nullopt;
    if (walk.take('}')) return product;
    do {
        const auto name = walk.string();
        if (!name || !walk.take(':')) return std::nullopt;
        const std::size_t begin = walk.at();
        if (!walk.skipValue()) return std::nullopt;
        const auto value = numberIn(walk.slice(begin));
        // When a member is repeated the last one counts, since each overwrites what the earlier
        // one set.
        if (*name == "id") {
            product.id = value ? productIdOf(*value) : 0;
        } else if (*name == "estoque_nuvem") {
            product.hasStock = true;
            product.begin = begin;
            product.end = walk.at();
            // A null or other non-number counts as 0 but keeps its range, so a sale can still
            // replace it.
            product.stock = value.value_or(0);
        }
    } while (walk.take(','));
    if (!walk.take('}')) return std::nullopt;
    return product;
}

}  // namespace

std::int64_t productIdOf(double id) {
    // Cuts toward zero, so 7.9 gives 7. The negated test below also catches NaN, which fails both
    // comparisons and gives 0.
    const double whole = std::trunc(id);
    // -2^63 and 2^63: a double outside them has no 64-bit integer.
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return 0;
    return static_cast<std::int64_t>(whole);
}

std::optional<StockIndex> indexStock(std::string_view list) {
    CompactWalker walk(list);
    StockIndex index;
    if (!walk.take('[')) return std::nullopt;
    if (walk.take(']')) return walk.done() ? std::optional(index) : std::nullopt;
    do {
        // In a do-while, continue goes to the condition, so the comma after a null is still taken.
        // Nulls get no entry in the index.
        if (walk.takeWord("null")) continue;
        auto product = indexProduct(walk);
        if (!product) return std::nullopt;
        index.products.push_back(*product);
    } while (walk.take(','));
    if (!walk.take(']') || !walk.done()) return std::nullopt;
    return index;
}

// Relies on the index listing products in text order, so that each copy starts where the last one
// ended. For example, if the value at 25 to 27 becomes one byte long, its end moves to 26 and
// shift to -1; a later value at 60 to 62 is then recorded at 59 to 61, and taking shift off again
// finds it in list.
std::optional<LoweredStock> lowerIndexedStock(std::string_view list, const StockIndex& index,
                                              const SoldQuantities& sold) {
    LoweredStock lowered;
    StockIndex next;
    next.products = index.products;
    std::size_t copied = 0;       // bytes of list already in the new body
    std::ptrdiff_t shift = 0;     // how far the bytes after the last rewrite moved
    std::string number;
    for (auto& product : next.products) {
        // A product without the member has no place in the text to move.
        if (product.hasStock) {
            product.begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(product.begin) + shift);
            product.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(product.end) + shift);
        }
        const auto quantity = sold.find(product.id);
        // Comes after the move above because unsold products need their new positions as well.
        if (quantity == sold.end() || quantity->second == 0) continue;
        // There is no value to replace here, and any body begun so far is dropped;
        // decodeAndLowerStock can add the member.
        if (!product.hasStock) return std::nullopt;
        if (!lowered.changed) lowered.body.reserve(list.size() + 64);
        lowered.changed = true;
        // Not held at zero: selling 5 out of 2 leaves -3.
        const double stock = product.stock - quantity->second;
        number.clear();
        json::appendNumber(number, stock);
        const std::size_t begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(product.begin) - shift);
        const std::size_t end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(product.end) - shift);
        lowered.body.append(list.substr(copied, begin - copied));
        lowered.body += number;
        copied = end;
        // What reading the new text back gives: the written number, or 0 for
        // the null that stands for a value no JSON number can hold.
        product.stock = std::isfinite(stock) ? stock : 0;
        const auto grown = static_cast<std::ptrdiff_t>(number.size()) - static_cast<std::ptrdiff_t>(end - begin);
        product.end = product.begin + number.size();
        shift += grown;
    }
    // With nothing sold from this list, body stays empty and the caller has to go by changed.
    if (!lowered.changed) return lowered;
    lowered.body.append(list.substr(copied));
    lowered.index = std::move(next);
    return lowered;
}

std::optional<LoweredStock> decodeAndLowerStock(std::string_view list, const SoldQuantities& sold) {
    auto products = json::read(list);
    if (!products || !products->is_array()) return std::nullopt;
    LoweredStock lowered;
    for (auto& product : *products) {
        if (product.is_null()) continue;
        if (!product.is_object()) return std::nullopt;
        const auto id = product.find("id");
        const std::int64_t productId = id != product.end() && id->is_number() ? productIdOf(id->get<double>()) : 0;
        const auto quantity = sold.find(productId);
        if (quantity == sold.end() || quantity->second == 0) continue;
        const auto stock = product.find("estoque_nuvem");
        const double old = stock != product.end() && stock->is_number() ? stock->get<double>() : 0;
        // Adds the member when it is missing, counting from 0, so a sale of 3 gives -3.
        product["estoque_nuvem"] = old - quantity->second;
        lowered.changed = true;
    }
    if (!lowered.changed) return lowered;
    try {
        lowered.body = json::dump(*products, json::Numbers::AsFloat64);
    } catch (const std::exception&) {
        return std::nullopt;  // nested too deeply to write back
    }
    // May come out empty if the walk fails; the new body is returned all the same.
    lowered.index = indexStock(lowered.body);
    return lowered;
}

}  // namespace mervana::agent
