/*
 * Gives typed access to SQLite values along two paths. Row finds a value by column name, while
 * RowValues shows the same row by position as ColumnRef views for whole-row decoders. On both
 * paths the opt readers return none for NULL and throw for a wrong type, and the req readers also
 * throw for NULL. A column that a Row lacks reads as NULL, so required readers report it as "is
 * NULL". Views from RowValues depend on both the Row and the RowValues object staying alive.
 */
#include "features/chats/data/codec/row.h"

#include <algorithm>

namespace orbelin::chats {

namespace {

// Row::value returns a reference, so the NULL it gives for a missing column needs static storage.
const RowValue kNull{};

// Builds messages such as "column last_seq is NULL". Being noreturn, it lets the readers below end
// with this call and no return statement.
[[noreturn]] void columnError(std::string_view column, const char* what) {
    throw RowFormatError("column " + std::string(column) + " " + what);
}

}  // namespace

// A BLOB gives none even if its bytes would be readable as text.
std::optional<QString> rowText(const RowValue& value) {
    if (const auto* s = std::get_if<QString>(&value)) {
        return *s;
    }
    if (const auto* u = std::get_if<Utf8Text>(&value)) {
        return QString::fromStdString(u->bytes);
    }
    return std::nullopt;
}

// The pointer goes into fields and is void once that vector grows or is destroyed. With a repeated
// column, the first one is found.
const RowValue* findField(const RowFields& fields, std::string_view column) {
    for (const RowField& field : fields) {
        if (field.column == column) {
            return &field.value;
        }
    }
    return nullptr;
}

Row::Row(std::shared_ptr<const ColumnNames> columns, std::vector<RowValue> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

Row Row::fromFields(RowFields fields) {
    auto names = std::make_shared<ColumnNames>();
    std::vector<RowValue> values;
    names->reserve(fields.size());
    values.reserve(fields.size());
    for (RowField& field : fields) {
        // Copied into a std::string, because a RowField only views its name while the Row must own
        // it.
        names->emplace_back(field.column);
        values.push_back(std::move(field.value));
    }
    return Row(std::move(names), std::move(values));
}

const Row::ColumnNames& Row::columns() const {
    // A default-built Row has no name list, so it shares this empty one.
    static const ColumnNames kNone;
    return columns_ ? *columns_ : kNone;
}

const RowValue& Row::value(std::string_view column) const {
    if (!columns_) {
        return kNull;
    }
    // Guards against lists of different lengths: with three names and two values, the third column
    // reads as NULL.
    const std::size_t n = std::min(columns_->size(), values_.size());
    for (std::size_t i = 0; i < n; ++i) {
        if ((*columns_)[i] == column) {
            return values_[i];
        }
    }
    return kNull;
}

// Looks at the names only, so it tells a missing column from one that holds NULL, which value()
// cannot do.
bool Row::hasColumn(std::string_view column) const {
    if (!columns_) {
        return false;
    }
    for (const std::string& name : *columns_) {
        if (name == column) {
            return true;
        }
    }
    return false;
}

// Only a reference is stored, so the Row must outlive this object; a temporary Row would leave it
// dangling.
RowValues::RowValues(const Row& row) : row_(row) {}

int RowValues::columnCount() const {
    return static_cast<int>(std::min(row_.columns().size(), row_.size()));
}

std::string_view RowValues::columnName(int position) const {
    return row_.columns()[static_cast<std::size_t>(position)];
}

// The position must be below columnCount(), as nothing here checks it. A NULL value matches no
// branch and returns the default ColumnRef.
ColumnRef RowValues::column(int position) const {
    const RowValue& value = row_.values()[static_cast<std::size_t>(position)];
    ColumnRef out;
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        out.type = ColumnRef::Type::integer;
        out.integer = *i;
    } else if (const auto* d = std::get_if<double>(&value)) {
        out.type = ColumnRef::Type::real;
        out.real = *d;
    } else if (const auto* s = std::get_if<QString>(&value)) {
        // Sized for the whole row on the first QString, so later reads of other columns do not
        // move the slots.
        if (utf8_.size() < row_.size()) {
            utf8_.resize(row_.size());
        }
        QByteArray& bytes = utf8_[static_cast<std::size_t>(position)];
        // Each position has its own slot, so views of different columns can be held together.
        // Reading the same column again replaces its bytes and ends the earlier view.
        bytes = s->toUtf8();
        out.type = ColumnRef::Type::text;
        out.bytes = std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    } else if (const auto* b = std::get_if<QByteArray>(&value)) {
        out.type = ColumnRef::Type::blob;
        // BLOB and Utf8Text bytes are viewed directly in the Row, with no conversion or copy.
        out.bytes = std::string_view(b->constData(), static_cast<std::size_t>(b->size()));
    } else if (const auto* u = std::get_if<Utf8Text>(&value)) {
        out.type = ColumnRef::Type::text;
        out.bytes = u->bytes;
    }
    return out;
}

// There is no numeric conversion: a REAL 5.0 throws just as a text would.
std::optional<std::int64_t> optColumnInt(const ColumnRef& value, std::string_view column) {
    if (value.isNull()) {
        return std::nullopt;
    }
    if (value.type != ColumnRef::Type::integer) {
        columnError(column, "is not an integer");
    }
    return value.integer;
}

std::optional<QString> optColumnText(const ColumnRef& value, std::string_view column) {
    if (value.isNull()) {
        return std::nullopt;
    }
    if (!value.isText()) {
        columnError(column, "is not a text");
    }
    return value.text();
}

std::int64_t reqColumnInt(const ColumnRef& value, std::string_view column) {
    if (value.isNull()) {
        columnError(column, "is NULL");
    }
    // NULL has been ruled out above and a wrong type throws inside, so the optional always holds a
    // value here.
    return *optColumnInt(value, column);
}

QString reqColumnText(const ColumnRef& value, std::string_view column) {
    if (value.isNull()) {
        columnError(column, "is NULL");
    }
    return *optColumnText(value, column);
}

// A missing column and a stored NULL both give none; only a value of another type throws.
std::optional<std::int64_t> optRowInt(const Row& row, std::string_view column) {
    const RowValue& v = row.value(column);
    if (isNull(v)) {
        return std::nullopt;
    }
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return *i;
    }
    columnError(column, "is not an integer");
}

std::optional<QString> optRowText(const Row& row, std::string_view column) {
    const RowValue& v = row.value(column);
    if (isNull(v)) {
        return std::nullopt;
    }
    // Accepts both text forms, so the result is the same whether an encoder gave a QString or
    // UTF-8.
    if (auto text = rowText(v)) {
        return text;
    }
    columnError(column, "is not a text");
}

std::int64_t reqRowInt(const Row& row, std::string_view column) {
    const auto v = optRowInt(row, column);
    if (!v) {
        columnError(column, "is NULL");
    }
    return *v;
}

QString reqRowText(const Row& row, std::string_view column) {
    // Not const, so that the text can be moved out at the end.
    auto v = optRowText(row, column);
    if (!v) {
        columnError(column, "is NULL");
    }
    return std::move(*v);
}

}  // namespace orbelin::chats
