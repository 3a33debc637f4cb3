#include "features/chats/data/codec/row.h"

namespace orbelin::chats {

namespace {

const RowValue kNull{};

[[noreturn]] void columnError(std::string_view column, const char* what) {
    throw RowFormatError("column " + std::string(column) + " " + what);
}

}  // namespace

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
        names->emplace_back(field.column);
        values.push_back(std::move(field.value));
    }
    return Row(std::move(names), std::move(values));
}

const Row::ColumnNames& Row::columns() const {
    static const ColumnNames kNone;
    return columns_ ? *columns_ : kNone;
}

const RowValue& Row::value(std::string_view column) const {
    if (!columns_) {
        return kNull;
    }
    const std::size_t n = std::min(columns_->size(), values_.size());
    for (std::size_t i = 0; i < n; ++i) {
        if ((*columns_)[i] == column) {
            return values_[i];
        }
    }
    return kNull;
}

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
    if (const auto* s = std::get_if<QString>(&v)) {
        return *s;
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
    auto v = optRowText(row, column);
    if (!v) {
        columnError(column, "is NULL");
    }
    return std::move(*v);
}

}  // namespace orbelin::chats
