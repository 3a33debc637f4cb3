#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orbelin::core::db {

enum class ColumnType { integer, real, text, blob, null };

// One prepared statement. Values are always bound (indexes start at 1, names include their
// prefix, ":id"), never formatted into the SQL. A statement is reusable: reset() clears the
// bindings and rewinds it. Column reads are typed and strict: reading a column that holds
// another storage class throws DbTypeError (the opt* forms give nullopt for NULL).
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view sql);  // throws DbError
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    bool isValid() const { return stmt_ != nullptr; }
    std::string_view sql() const;

    // Binding.
    Statement& bindInt64(int index, std::int64_t value);
    Statement& bindDouble(int index, double value);
    Statement& bindText(int index, std::string_view utf8);
    Statement& bindText(int index, const QString& value);
    Statement& bindBlob(int index, const QByteArray& value);
    Statement& bindNull(int index);

    template <std::integral T>
    Statement& bind(int index, T value) {
        if constexpr (std::same_as<T, bool>) {
            return bindInt64(index, value ? 1 : 0);
        } else {
            return bindInt64(index, static_cast<std::int64_t>(value));
        }
    }
    Statement& bind(int index, double value) { return bindDouble(index, value); }
    Statement& bind(int index, const QString& value) { return bindText(index, value); }
    Statement& bind(int index, std::string_view utf8) { return bindText(index, utf8); }
    Statement& bind(int index, const std::string& utf8) {
        return bindText(index, std::string_view(utf8));
    }
    Statement& bind(int index, const char* utf8) { return bindText(index, std::string_view(utf8)); }
    Statement& bind(int index, const QByteArray& blob) { return bindBlob(index, blob); }
    Statement& bind(int index, std::nullopt_t) { return bindNull(index); }
    Statement& bind(int index, std::nullptr_t) { return bindNull(index); }
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bindNull(index);
    }
    template <typename T>
    Statement& bind(std::string_view name, const T& value) {
        return bind(parameterIndex(name), value);
    }

    int parameterCount() const;
    int parameterIndex(std::string_view name) const;  // throws DbTypeError when unknown

    // Runs one step: true when a row is ready, false when the statement is done.
    bool step();
    // Steps to the end and returns the number of rows changed (sqlite3_changes).
    int run();
    // Rewinds the statement and clears its bindings.
    void reset();

    // Columns of the current row (index from 0).
    int columnCount() const;
    std::string columnName(int index) const;
    int columnIndex(std::string_view name) const;  // throws DbTypeError when unknown
    ColumnType columnType(int index) const;
    bool isNull(int index) const { return columnType(index) == ColumnType::null; }

    std::int64_t int64(int index) const;     // INTEGER
    double real(int index) const;            // REAL or INTEGER
    QString text(int index) const;           // TEXT
    std::string_view utf8(int index) const;  // TEXT; valid until the next step or reset
    QByteArray blob(int index) const;        // BLOB (or TEXT, as bytes)

    // One column as it is stored, read with a single type check (for readers of whole rows).
    // The text or blob bytes stay valid until the next step or reset.
    struct Raw {
        ColumnType type = ColumnType::null;
        std::int64_t integer = 0;
        double real = 0;
        std::string_view bytes;
    };
    Raw raw(int index) const;

    std::optional<std::int64_t> optInt64(int index) const;
    std::optional<double> optReal(int index) const;
    std::optional<QString> optText(int index) const;
    std::optional<QByteArray> optBlob(int index) const;

private:
    void check(int rc, std::string_view what) const;
    void checkColumn(int index) const;
    [[noreturn]] void typeMismatch(int index, std::string_view wanted) const;

    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    mutable std::vector<std::string> names_;  // column names, read on first lookup
};

}  // namespace orbelin::core::db
