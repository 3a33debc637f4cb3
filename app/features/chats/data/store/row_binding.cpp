/*
 * Carries codec row values into prepared statements and reads result columns back out. On the way
 * in, a binder turns column names into parameter indexes, remembers them for the next row of the
 * same shape, and hands each value to the one function that picks the typed bind call. On the way
 * out, a reader steps the statement and copies each row into an owned Row, while the row source
 * looks at whatever row the statement currently stands on and leaves stepping to its caller.
 */
#include "features/chats/data/store/row_binding.h"

#include <stdexcept>
#include <string>
#include <variant>

namespace orbelin::chats::store {

using core::db::ColumnType;
using core::db::Statement;

// The final branch takes whatever alternative the tests above it did not name and binds it as a
// blob, so a new RowValue alternative needs its own branch here.
void bindValue(Statement& statement, int index, const RowValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                statement.bindNull(index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                statement.bindInt64(index, v);
            } else if constexpr (std::is_same_v<T, double>) {
                statement.bindDouble(index, v);
            } else if constexpr (std::is_same_v<T, QString>) {
                statement.bindText(index, v);
            } else if constexpr (std::is_same_v<T, Utf8Text>) {
                // The bytes are already UTF-8, so they are bound through a view with no QString in
                // between.
                statement.bindText(index, std::string_view(v.bytes));
            } else {
                statement.bindBlob(index, v);
            }
        },
        value);
}

// Text and blob bytes are copied, so the value outlives the next step. Text comes back as QString
// even when it was bound from Utf8Text.
RowValue columnValue(const Statement& statement, int index) {
    const Statement::Raw raw = statement.raw(index);
    switch (raw.type) {
        case ColumnType::integer:
            return raw.integer;
        case ColumnType::real:
            return raw.real;
        case ColumnType::text:
            return QString::fromUtf8(raw.bytes.data(), static_cast<qsizetype>(raw.bytes.size()));
        case ColumnType::blob:
            return QByteArray(raw.bytes.data(), static_cast<qsizetype>(raw.bytes.size()));
        case ColumnType::null:
            break;
    }
    return std::monostate{};
}

// Only the names are copied here; the values are read from the statement at each column() call and
// follow it as it steps.
StatementRow::StatementRow(const Statement& statement) : statement_(statement) {
    const int count = statement.columnCount();
    names_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        names_.push_back(statement.columnName(i));
    }
}

ColumnRef StatementRow::column(int position) const {
    return columnRefOf(statement_.raw(position));
}

// All three payload fields are copied whatever the type; `type` tells which one counts. A null
// column leaves `type` at its default.
ColumnRef columnRefOf(const Statement::Raw& raw) {
    ColumnRef out;
    out.integer = raw.integer;
    out.real = raw.real;
    out.bytes = raw.bytes;
    switch (raw.type) {
        case ColumnType::integer:
            out.type = ColumnRef::Type::integer;
            break;
        case ColumnType::real:
            out.type = ColumnRef::Type::real;
            break;
        case ColumnType::text:
            out.type = ColumnRef::Type::text;
            break;
        case ColumnType::blob:
            out.type = ColumnRef::Type::blob;
            break;
        case ColumnType::null:
            break;
    }
    return out;
}

RowReader::RowReader(Statement& statement) : statement_(statement) {}

// Steps before reading, so the caller must not step the statement itself for the first row. The
// names are fetched with the first row, and later rows share that same list.
std::optional<Row> RowReader::next() {
    if (!statement_.step()) {
        return std::nullopt;
    }
    const int count = statement_.columnCount();
    if (!columns_) {
        auto names = std::make_shared<Row::ColumnNames>();
        names->reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            names->push_back(statement_.columnName(i));
        }
        columns_ = std::move(names);
    }
    std::vector<RowValue> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        values[static_cast<size_t>(i)] = columnValue(statement_, i);
    }
    return Row(columns_, std::move(values));
}

// Collects from where the statement stands: rows already taken with next() are not in the result.
std::vector<Row> RowReader::all() {
    std::vector<Row> rows;
    while (auto row = next()) {
        rows.push_back(std::move(*row));
    }
    return rows;
}

// The remembered slots hold for the same statement address and the same columns in the same order;
// (id, name) followed by (name, id) looks the indexes up again. Slots keep views of the column
// names, so those names must outlive the binder's use of them.
void FieldBinder::bind(Statement& statement, const RowFields& fields) {
    const void* key = &statement;
    bool sameShape = key == statementKey_ && slots_.size() == fields.size();
    for (size_t i = 0; sameShape && i < fields.size(); ++i) {
        sameShape = sameColumn(slots_[i].column, fields[i].column);
    }
    if (!sameShape) {
        slots_.clear();
        slots_.reserve(fields.size());
        for (const RowField& field : fields) {
            std::string name(1, ':');
            name.append(field.column.data(), field.column.size());
            // SQLite numbers parameters from 1, so 0 is free to mark a column without a parameter,
            // which the binding loop below passes over.
            int index = 0;
            try {
                index = statement.parameterIndex(name);
            } catch (const std::exception&) {
                if (unknown_ == Unknown::refuse) {
                    throw std::logic_error("row field without a parameter: " +
                                           std::string(field.column));
                }
            }
            slots_.push_back({field.column, index});
        }
        statementKey_ = key;
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        if (slots_[i].index > 0) {
            bindValue(statement, slots_[i].index, fields[i].value);
        }
    }
}

}  // namespace orbelin::chats::store
