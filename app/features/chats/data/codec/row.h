#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orbelin::chats {

// TEXT already in UTF-8, as SQLite keeps it: what the encoders give for rows that go
// straight to the database, so text they made as UTF-8 is not turned into a QString and back.
struct Utf8Text {
    std::string bytes;
    bool operator==(const Utf8Text&) const = default;
};

// One SQLite value: NULL, INTEGER, REAL, TEXT (as a QString or as UTF-8) or BLOB. The store
// binds and reads these through its database wrapper; the codecs never see the C library.
using RowValue = std::variant<std::monostate, std::int64_t, double, QString, QByteArray, Utf8Text>;

// The text form an encoder gives: a QString (for readers of the value) or UTF-8 (for rows
// written at once, as the merge of server pages writes them).
enum class TextForm { qt, utf8 };

inline bool isNull(const RowValue& value) {
    return std::holds_alternative<std::monostate>(value);
}

// A text in the given form.
inline RowValue formText(std::string utf8, TextForm form) {
    if (form == TextForm::utf8) {
        return Utf8Text{std::move(utf8)};
    }
    return QString::fromStdString(utf8);
}

// The text of a TEXT value in either form; none for another type.
std::optional<QString> rowText(const RowValue& value);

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

// One column of a row as stored, without copies: `bytes` (UTF-8 for text) points into the
// storage of the row it came from and stays valid while that row is current.
struct ColumnRef {
    enum class Type { null, integer, real, text, blob };
    Type type = Type::null;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes;

    bool isNull() const { return type == Type::null; }
    bool isText() const { return type == Type::text; }
    QString text() const {
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
};

// Columns of the current row by position, for the decoders of whole rows. The store gives
// one over a live statement (nothing copied); RowValues gives one over a Row.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int columnCount() const = 0;
    virtual std::string_view columnName(int position) const = 0;
    virtual ColumnRef column(int position) const = 0;
};

// A RowSource over a Row; text values are handed out as UTF-8 kept by this object.
class RowValues final : public RowSource {
public:
    explicit RowValues(const Row& row);
    int columnCount() const override;
    std::string_view columnName(int position) const override;
    ColumnRef column(int position) const override;

private:
    const Row& row_;
    mutable std::vector<QByteArray> utf8_;
};

// Where each of a fixed list of columns sits in the rows of one source (-1: not there),
// resolved once per statement instead of once per read.
template <std::size_t N>
class ColumnPositions {
public:
    ColumnPositions(const RowSource& source, const std::array<std::string_view, N>& names) {
        positions_.fill(-1);
        const int count = source.columnCount();
        for (int p = 0; p < count; ++p) {
            const std::string_view name = source.columnName(p);
            for (std::size_t i = 0; i < N; ++i) {
                if (positions_[i] < 0 && names[i] == name) {
                    positions_[i] = p;
                    break;
                }
            }
        }
    }
    ColumnRef get(const RowSource& source, std::size_t column) const {
        const int p = positions_[column];
        return p < 0 ? ColumnRef{} : source.column(p);
    }

private:
    std::array<int, N> positions_{};
};

// Typed readers of a ColumnRef, with the errors of the Row readers below.
std::int64_t reqColumnInt(const ColumnRef& value, std::string_view column);
QString reqColumnText(const ColumnRef& value, std::string_view column);
std::optional<std::int64_t> optColumnInt(const ColumnRef& value, std::string_view column);
std::optional<QString> optColumnText(const ColumnRef& value, std::string_view column);

// Typed column readers; the `req` forms throw RowFormatError for NULL or another type.
std::int64_t reqRowInt(const Row& row, std::string_view column);
QString reqRowText(const Row& row, std::string_view column);
std::optional<std::int64_t> optRowInt(const Row& row, std::string_view column);
std::optional<QString> optRowText(const Row& row, std::string_view column);

}  // namespace orbelin::chats
