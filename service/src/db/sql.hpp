#pragma once
// The one way handlers speak to the database. Values are bound in the order
// the placeholders appear, straight from the call's arguments (optional
// values become NULL), so no handler counts positions. Rows are copied out
// and every statement is finished before the call returns, so no read can
// stay open past a commit (an open read would keep SQLite from
// checkpointing its log).
//
// What differs between database engines lives here and nowhere else: the
// placeholder form (handlers write `?`), the id of an inserted row, and
// stored times with their arithmetic (worked out here, then bound as
// values). Upserts are written in the standard ON CONFLICT form that both
// SQLite and PostgreSQL read; everything else is plain standard SQL.

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace mervana::service {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// How a row becomes a JSON record: flag columns become true or false; money
// columns, held as integer cents, become reais; quantity columns, held as
// integer thousandths, become decimal quantities. Other columns keep their
// stored type.
class JsonShape {
public:
    using Columns = std::set<std::string, std::less<>>;
    // The flag columns instead of just "ativo".
    JsonShape& flags(Columns columns) {
        flags_ = std::move(columns);
        return *this;
    }
    JsonShape& money(Columns columns) {
        money_ = std::move(columns);
        return *this;
    }
    JsonShape& quantities(Columns columns) {
        quantities_ = std::move(columns);
        return *this;
    }
    // Unit prices and costs, kept in ten-thousandths of a real (0.125).
    JsonShape& unitValues(Columns columns) {
        unitValues_ = std::move(columns);
        return *this;
    }
    bool isFlag(std::string_view column) const { return flags_.count(column) != 0; }
    bool isMoney(std::string_view column) const { return money_.count(column) != 0; }
    bool isQuantity(std::string_view column) const { return quantities_.count(column) != 0; }
    bool isUnitValue(std::string_view column) const { return unitValues_.count(column) != 0; }

private:
    Columns flags_{"ativo"};
    Columns money_;
    Columns quantities_;
    Columns unitValues_;
};

class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<SqlValue> values);

    bool isNull(std::string_view column) const;
    // NULL reads as 0, "" or false; a column the query did not select is a
    // programming error (std::logic_error).
    std::int64_t integer(std::string_view column) const;
    std::optional<std::int64_t> optionalInteger(std::string_view column) const;
    double real(std::string_view column) const;
    std::string text(std::string_view column) const;
    bool flag(std::string_view column) const;
    const SqlValue& value(std::string_view column) const;

    nlohmann::json json(const JsonShape& shape = {}) const;

private:
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<SqlValue> values_;
};

inline SqlValue sqlValue(std::nullptr_t) { return nullptr; }
inline SqlValue sqlValue(std::nullopt_t) { return nullptr; }
inline SqlValue sqlValue(bool v) { return std::int64_t{v ? 1 : 0}; }
inline SqlValue sqlValue(double v) { return v; }
inline SqlValue sqlValue(const char* v) { return std::string(v); }
inline SqlValue sqlValue(std::string_view v) { return std::string(v); }
inline SqlValue sqlValue(const std::string& v) { return v; }
template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
SqlValue sqlValue(T v) {
    return static_cast<std::int64_t>(v);
}
template <class T>
SqlValue sqlValue(const std::optional<T>& v) {
    return v ? sqlValue(*v) : SqlValue(nullptr);
}

class Sql {
public:
    explicit Sql(SQLite::Database& db) : db_(db) {}

    // The first row, if any.
    template <class... A>
    std::optional<Row> one(std::string_view text, const A&... args) {
        return oneOf(text, {sqlValue(args)...});
    }
    template <class... A>
    std::vector<Row> all(std::string_view text, const A&... args) {
        return allOf(text, {sqlValue(args)...});
    }
    template <class... A>
    bool exists(std::string_view text, const A&... args) {
        return oneOf(text, {sqlValue(args)...}).has_value();
    }
    // Each row in turn, for answers too large to copy first; the statement is
    // finished when this returns, whatever the visitor throws.
    template <class... A>
    void each(std::string_view text, const std::function<void(const Row&)>& visit, const A&... args) {
        eachOf(text, {sqlValue(args)...}, visit);
    }
    // A change; answers how many rows it touched.
    template <class... A>
    std::int64_t run(std::string_view text, const A&... args) {
        return runOf(text, {sqlValue(args)...});
    }
    // An INSERT; answers the id of the new row.
    template <class... A>
    std::int64_t insert(std::string_view text, const A&... args) {
        runOf(text, {sqlValue(args)...});
        return db_.getLastInsertRowid();
    }

    // Every row of a query as JSON records.
    template <class... A>
    nlohmann::json records(const JsonShape& shape, std::string_view text, const A&... args) {
        return recordsOf(shape, text, {sqlValue(args)...});
    }
    // The same, for a statement whose placeholders depend on the request.
    nlohmann::json records(const JsonShape& shape, std::string_view text, const std::vector<SqlValue>& values) {
        return recordsOf(shape, text, values);
    }

    // For a statement whose placeholders depend on the request (optional
    // filters): the values in the order of the placeholders.
    std::vector<Row> rows(std::string_view text, const std::vector<SqlValue>& values) { return allOf(text, values); }
    // The same, visiting each row as it is read (no copy of them all).
    void visitRows(std::string_view text, const std::vector<SqlValue>& values,
                   const std::function<void(const Row&)>& visit) {
        eachOf(text, values, visit);
    }

    SQLite::Database& connection() { return db_; }

private:
    std::optional<Row> oneOf(std::string_view text, const std::vector<SqlValue>& values);
    std::vector<Row> allOf(std::string_view text, const std::vector<SqlValue>& values);
    void eachOf(std::string_view text, const std::vector<SqlValue>& values, const std::function<void(const Row&)>& visit);
    nlohmann::json recordsOf(const JsonShape& shape, std::string_view text, const std::vector<SqlValue>& values) {
        nlohmann::json out = nlohmann::json::array();
        eachOf(text, values, [&](const Row& row) { out.push_back(row.json(shape)); });
        return out;
    }
    std::int64_t runOf(std::string_view text, const std::vector<SqlValue>& values);

    SQLite::Database& db_;
};

// A LIKE pattern matching any text that contains `text`, with LIKE's own
// characters searched for as typed; use it with ESCAPE '\\'.
std::string likeContaining(std::string_view text);

// Stored times are UTC text, "2024-05-01T13:45:00", which sorts as it reads.
std::string storedTime(std::chrono::system_clock::time_point at);
// The moment now, as stored.
std::string storedNow();
// The stored form of a moment that many seconds from now (negative: ago).
std::string storedTimeFromNow(std::chrono::seconds offset);
// A stored time back to a moment; nullopt when the text is not one.
std::optional<std::chrono::system_clock::time_point> parseStoredTime(std::string_view text);

}  // namespace mervana::service
