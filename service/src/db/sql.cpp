/*
 * Runs SQL with bound values and copies the results into rows that outlive their statement, with
 * helpers for LIKE patterns and stored times. Each query passes through one preparation step that
 * checks the number of values, then is stepped by the single-row, visiting or changing path;
 * collecting all rows is built on visiting. Statements are local to these functions, so they are
 * finalised on return or on an exception. Rows convert values when they are read, not when they
 * are fetched.
 */
#include "service/src/db/sql.hpp"

#include "service/src/core/clock.hpp"

#include <cmath>
#include <ctime>
#include <stdexcept>

namespace mervana::service {
namespace {

SQLite::Statement prepare(SQLite::Database& db, std::string_view text, const std::vector<SqlValue>& values) {
    SQLite::Statement statement(db, std::string(text));
    // SQLite treats an unbound placeholder as NULL, so a missing value would quietly change the
    // query's meaning. A mismatch is a mistake in the calling code, hence logic_error.
    if (statement.getBindParameterCount() != static_cast<int>(values.size()))
        throw std::logic_error("a consulta espera " + std::to_string(statement.getBindParameterCount()) +
                               " valores e recebeu " + std::to_string(values.size()) + ": " + std::string(text));
    int position = 1;
    for (const auto& value : values) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // Binding a position without a value sets it to NULL. Positions count from 1, not
                // 0.
                if constexpr (std::is_same_v<T, std::nullptr_t>) statement.bind(position);
                else if constexpr (std::is_same_v<T, std::int64_t>) statement.bind(position, static_cast<int64_t>(v));
                else if constexpr (std::is_same_v<T, double>) statement.bind(position, v);
                else statement.bind(position, v);
            },
            value);
        ++position;
    }
    return statement;
}

std::shared_ptr<const std::vector<std::string>> columnNames(SQLite::Statement& statement) {
    auto names = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < statement.getColumnCount(); ++i) names->emplace_back(statement.getColumnName(i));
    return names;
}

// Values are copied because the statement's column data is valid only until the next step. The
// names are shared by pointer, so a thousand rows hold one list of names.
Row currentRow(SQLite::Statement& statement, const std::shared_ptr<const std::vector<std::string>>& names) {
    std::vector<SqlValue> values;
    values.reserve(names->size());
    for (int i = 0; i < statement.getColumnCount(); ++i) {
        const auto column = statement.getColumn(i);
        if (column.isNull()) values.emplace_back(nullptr);
        else if (column.isInteger()) values.emplace_back(std::int64_t{column.getInt64()});
        else if (column.isFloat()) values.emplace_back(column.getDouble());
        else values.emplace_back(column.getString());
    }
    return Row(names, std::move(values));
}

// Integer cents or thousandths to a decimal number; the shortest form of the
// quotient is the decimal itself (1234 cents print as 12.34).
nlohmann::json scaled(const SqlValue& value, double scale) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i) / scale;
    // SQL expressions such as AVG answer floating point even over integer columns, so these are
    // scaled as well.
    if (const auto* d = std::get_if<double>(&value)) return *d / scale;
    if (std::holds_alternative<std::nullptr_t>(value)) return nullptr;
    throw std::logic_error("coluna de valor com texto");
}

}  // namespace

Row::Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<SqlValue> values)
    : names_(std::move(names)), values_(std::move(values)) {}

// A linear search in which the first column of that name wins. The reference points into this row
// and lasts as long as it does.
const SqlValue& Row::value(std::string_view column) const {
    for (std::size_t i = 0; i < names_->size(); ++i)
        if ((*names_)[i] == column) return values_[i];
    throw std::logic_error("coluna não selecionada: " + std::string(column));
}

bool Row::isNull(std::string_view column) const { return std::holds_alternative<std::nullptr_t>(value(column)); }

std::int64_t Row::integer(std::string_view column) const {
    const auto& v = value(column);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    // Rounds to the nearest integer, halves away from zero: 2.5 reads as 3 and -2.5 as -3.
    if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(std::llround(*d));
    // Empty text reads as 0 like NULL, but text that does not start with a number makes stoll
    // throw.
    if (const auto* s = std::get_if<std::string>(&v)) return s->empty() ? 0 : std::stoll(*s);
    return 0;
}

std::optional<std::int64_t> Row::optionalInteger(std::string_view column) const {
    if (isNull(column)) return std::nullopt;
    return integer(column);
}

double Row::real(std::string_view column) const {
    const auto& v = value(column);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* s = std::get_if<std::string>(&v)) return s->empty() ? 0.0 : std::stod(*s);
    return 0.0;
}

std::string Row::text(std::string_view column) const {
    const auto& v = value(column);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    // The JSON writer gives the shortest form that reads back the same, so 0.1 becomes "0.1",
    // where std::to_string would give "0.100000".
    if (const auto* d = std::get_if<double>(&v)) return nlohmann::json(*d).dump();
    return {};
}

bool Row::flag(std::string_view column) const { return integer(column) != 0; }

nlohmann::json Row::json(const JsonShape& shape) const {
    nlohmann::json object = nlohmann::json::object();
    for (std::size_t i = 0; i < names_->size(); ++i) {
        const auto& name = (*names_)[i];
        const auto& v = values_[i];
        // The first matching set decides, in the order flag, money, quantity, unit value. A NULL
        // flag becomes false, while a NULL amount stays null.
        if (shape.isFlag(name)) {
            object[name] = !std::holds_alternative<std::nullptr_t>(v) && integer(name) != 0;
        } else if (shape.isMoney(name)) {
            object[name] = scaled(v, 100.0);
        } else if (shape.isQuantity(name)) {
            object[name] = scaled(v, 1000.0);
        } else if (shape.isUnitValue(name)) {
            object[name] = scaled(v, 10000.0);
        } else {
            std::visit([&](const auto& x) { object[name] = x; }, v);
        }
    }
    return object;
}

std::optional<Row> Sql::oneOf(std::string_view text, const std::vector<SqlValue>& values) {
    auto statement = prepare(db_, text, values);
    // Only the first step is taken, so further rows are never read. The row is copied before the
    // statement is destroyed.
    if (!statement.executeStep()) return std::nullopt;
    return currentRow(statement, columnNames(statement));
}

std::vector<Row> Sql::allOf(std::string_view text, const std::vector<SqlValue>& values) {
    std::vector<Row> rows;
    eachOf(text, values, [&](const Row& row) { rows.push_back(row); });
    return rows;
}

void Sql::eachOf(std::string_view text, const std::vector<SqlValue>& values,
                 const std::function<void(const Row&)>& visit) {
    auto statement = prepare(db_, text, values);
    // Read once before stepping, so every row of the answer shares this list.
    const auto names = columnNames(statement);
    while (statement.executeStep()) visit(currentRow(statement, names));
}

std::int64_t Sql::runOf(std::string_view text, const std::vector<SqlValue>& values) {
    auto statement = prepare(db_, text, values);
    // A statement that answers rows (RETURNING) is stepped to its end, so
    // its change is whole.
    while (statement.executeStep()) {
    }
    // SQLite keeps this count for the last INSERT, UPDATE or DELETE of the connection; a statement
    // of another sort leaves the earlier number standing.
    return db_.getChanges();
}

std::string likeContaining(std::string_view text) {
    std::string out = "%";
    for (char c : text) {
        // The backslash is escaped as well, or one typed by the user would escape the character
        // after it. The text 50%_a becomes %50\%\_a%.
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

std::string storedTime(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    // The result goes into a local tm, as plain gmtime would share one buffer between threads. The
    // two platforms take the arguments in opposite order.
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    // Four-digit years give exactly 19 characters, the length parseStoredTime insists on.
    // Fractions of a second are not written.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

std::string storedNow() { return storedTime(serviceNow()); }

std::string storedTimeFromNow(std::chrono::seconds offset) {
    return storedTime(serviceNow() + offset);
}

std::optional<std::chrono::system_clock::time_point> parseStoredTime(std::string_view text) {
    // Strictly YYYY-MM-DDTHH:MM:SS.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    // Answers -1 at the first character that is not a digit. Each lower bound tested below is 0 or
    // more, so a single range check refuses both bad digits and bad values.
    auto number = [&](std::size_t at, std::size_t len) -> int {
        int n = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    const int y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
              s = number(17, 2);
    // The clock counts nanoseconds in 64 bits, so it ends in April 2262: a
    // later year (9999 typed for "never") is no moment it can hold. Days end
    // in 2199 as they do for dates (parseDay), well short of that.
    if (y < 1970 || y > 2199 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 60)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Catches days the month does not have, such as 2023-02-29 or April 31, which the range check
    // lets through.
    if (!date.ok()) return std::nullopt;
    // Second 60 is accepted as a leap second and rolls over: 23:59:60 becomes 00:00:00 of the next
    // day.
    return sys_days{date} + hours{h} + minutes{mi} + seconds{s};
}

}  // namespace mervana::service
