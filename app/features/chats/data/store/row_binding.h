#pragma once

#include "core/db/statement.h"
#include "features/chats/data/codec/row.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Moves the codecs' row values in and out of prepared statements.
namespace orbelin::chats::store {

void bindValue(core::db::Statement& statement, int index, const RowValue& value);
RowValue columnValue(const core::db::Statement& statement, int index);

// Reads the rows of a SELECT; the column names are read once and shared by every row.
class RowReader {
public:
    explicit RowReader(core::db::Statement& statement);
    // The next row, or none when the statement is done.
    std::optional<Row> next();
    std::vector<Row> all();

private:
    core::db::Statement& statement_;
    std::shared_ptr<const Row::ColumnNames> columns_;
};

// A column as the statement held it, as the codecs read it.
ColumnRef columnRefOf(const core::db::Statement::Raw& raw);

// The current row of a statement as a RowSource: values are read in place, text as the
// UTF-8 SQLite holds, valid until the statement steps again.
class StatementRow final : public RowSource {
public:
    explicit StatementRow(const core::db::Statement& statement);
    int columnCount() const override { return static_cast<int>(names_.size()); }
    std::string_view columnName(int position) const override {
        return names_[static_cast<size_t>(position)];
    }
    ColumnRef column(int position) const override;

private:
    const core::db::Statement& statement_;
    std::vector<std::string> names_;
};

// Column names of rows of one shape are the same literals: equal pointers decide without
// comparing the text.
inline bool sameColumn(std::string_view a, std::string_view b) {
    return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

// Binds RowFields by column name to the ":<column>" parameters of one statement, keeping
// the parameter indexes of the last call so rows of the same shape bind without lookups.
// By default a field whose column has no parameter is a programming error
// (std::logic_error), so no value is dropped silently; `skip` binders are for statements
// that set only some columns of a row.
class FieldBinder {
public:
    enum class Unknown { refuse, skip };
    explicit FieldBinder(Unknown unknown = Unknown::refuse) : unknown_(unknown) {}

    void bind(core::db::Statement& statement, const RowFields& fields);

private:
    struct Slot {
        std::string_view column;
        int index;
    };
    Unknown unknown_;
    const void* statementKey_ = nullptr;
    std::vector<Slot> slots_;
};

// The SQL text made for the last shape of RowFields (their column names in order), so rows
// of one shape build their statement text once.
class ShapedSql {
public:
    template <typename Make>
    const std::string& get(const RowFields& fields, Make make) {
        bool same = columns_.size() == fields.size() && !sql_.empty();
        for (size_t i = 0; same && i < fields.size(); ++i) {
            same = sameColumn(columns_[i], fields[i].column);
        }
        if (!same) {
            columns_.clear();
            for (const RowField& field : fields) {
                columns_.push_back(field.column);
            }
            sql_ = make(fields);
        }
        return sql_;
    }

private:
    std::vector<std::string_view> columns_;
    std::string sql_;
};

}  // namespace orbelin::chats::store
