#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orbelin::chats {

// One SQLite value: NULL, INTEGER, REAL, TEXT or BLOB. The store binds and reads these
// through its database wrapper; the codecs never see the C library.
using RowValue = std::variant<std::monostate, std::int64_t, double, QString, QByteArray>;

inline bool isNull(const RowValue& value) {
    return std::holds_alternative<std::monostate>(value);
}

// A row that does not hold the types its columns require.
class RowFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One column to write. Column names are the schema's own literals.
struct RowField {
    std::string_view column;
    RowValue value;
};
// Columns in write order.
using RowFields = std::vector<RowField>;

// nullptr when `fields` has no such column.
const RowValue* findField(const RowFields& fields, std::string_view column);

// A row read back: column names (shared by every row of one statement) and values by
// position, as SELECT * gives them.
class Row {
public:
    using ColumnNames = std::vector<std::string>;

    Row() = default;
    Row(std::shared_ptr<const ColumnNames> columns, std::vector<RowValue> values);
    // A row holding exactly these columns (tests, single-row reads).
    static Row fromFields(RowFields fields);

    // The value of a column; a column the row lacks reads as NULL.
    const RowValue& value(std::string_view column) const;
    bool hasColumn(std::string_view column) const;
    std::size_t size() const { return values_.size(); }
    const ColumnNames& columns() const;
    const std::vector<RowValue>& values() const { return values_; }

private:
    std::shared_ptr<const ColumnNames> columns_;
    std::vector<RowValue> values_;
};

// Typed column readers; the `req` forms throw RowFormatError for NULL or another type.
std::int64_t reqRowInt(const Row& row, std::string_view column);
QString reqRowText(const Row& row, std::string_view column);
std::optional<std::int64_t> optRowInt(const Row& row, std::string_view column);
std::optional<QString> optRowText(const Row& row, std::string_view column);

}  // namespace orbelin::chats
