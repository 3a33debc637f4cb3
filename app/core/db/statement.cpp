/*
 * Wraps one prepared SQLite statement: bind parameters, step through the rows, read the columns of
 * the current row, reset and start over. Parameters count from 1, columns from 0. The object owns
 * the sqlite3_stmt but only borrows the connection. Failures leave as typed exceptions, and the
 * typed getters check the stored type first, so SQLite's silent conversions are not applied to a
 * mismatched column.
 */
#include "core/db/statement.h"

#include "core/db/db_error.h"
#include "core/db/sqlite_check.h"

#include <sqlite3.h>

#include <utility>

namespace orbelin::core::db {

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (db == nullptr) {
        detail::throwUsage(SQLITE_MISUSE, "prepare on a closed database");
    }
    const char* tail = nullptr;
    // The length is passed because a string_view need not end in a zero byte. PERSISTENT tells
    // SQLite that the statement will be kept and reused.
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt_, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        detail::throwError(db, rc, "prepare");
    }
    // SQL that is empty or only a comment prepares with SQLITE_OK but yields no statement.
    if (stmt_ == nullptr) {
        detail::throwUsage(SQLITE_MISUSE, "prepare: no statement in the SQL");
    }
}

// The source is left without a statement, so its destructor finalises nothing and its step()
// throws SQLITE_MISUSE.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr))
    , db_(std::exchange(other.db_, nullptr))
    , names_(std::move(other.names_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The old statement is released before its pointer is overwritten; finalising null does
        // nothing. The self-assignment test keeps this from destroying the statement being moved.
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = std::exchange(other.db_, nullptr);
        names_ = std::move(other.names_);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

// The text as prepared, with placeholders rather than bound values. The view points into the
// statement and ends with it.
std::string_view Statement::sql() const {
    const char* text = stmt_ != nullptr ? sqlite3_sql(stmt_) : nullptr;
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// Only for calls that report success as SQLITE_OK; sqlite3_step() answers with SQLITE_ROW or
// SQLITE_DONE and is handled in step().
void Statement::check(int rc, std::string_view what) const {
    if (rc != SQLITE_OK) {
        detail::throwError(db_, rc, what);
    }
}

Statement& Statement::bindInt64(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value), "bind");
    return *this;
}

Statement& Statement::bindDouble(int index, double value) {
    check(sqlite3_bind_double(stmt_, index, value), "bind");
    return *this;
}

Statement& Statement::bindText(int index, std::string_view utf8) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so callers may pass a stack
    // buffer or a temporary.
    check(
        sqlite3_bind_text64(stmt_, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
        "bind");
    return *this;
}

Statement& Statement::bindText(int index, const QString& value) {
    // Short ASCII (ids, names, times) is copied over on the stack; SQLite keeps its own copy.
    constexpr qsizetype kShort = 128;
    if (value.size() <= kShort) {
        char ascii[kShort];
        const ushort* in = value.utf16();
        const qsizetype n = value.size();
        ushort any = 0;
        for (qsizetype i = 0; i < n; ++i) {
            // Collects the bits of all the characters, so one test after the loop replaces one per
            // character. "id7" gives 0x69 | 0x64 | 0x37 = 0x7f and takes the short way; a single é
            // (0xe9) lifts it past 0x7f, and the truncated copy is dropped for toUtf8().
            any |= in[i];
            ascii[i] = static_cast<char>(in[i]);
        }
        if (any < 0x80) {
            return bindText(index, std::string_view(ascii, static_cast<size_t>(n)));
        }
    }
    const QByteArray utf8 = value.toUtf8();
    return bindText(index, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

Statement& Statement::bindBlob(int index, const QByteArray& value) {
    // A zero-length blob still binds as a blob, never as NULL.
    static const char empty = 0;
    // SQLite binds NULL when the data pointer is null, hence the address of a real byte even for
    // length 0.
    const char* data = value.isEmpty() ? &empty : value.constData();
    check(sqlite3_bind_blob64(stmt_, index, data, static_cast<sqlite3_uint64>(value.size()),
                              SQLITE_TRANSIENT),
          "bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    check(sqlite3_bind_null(stmt_, index), "bind");
    return *this;
}

// This is the largest parameter index, not a count of placeholders: a lone "?5" gives 5.
int Statement::parameterCount() const {
    return sqlite3_bind_parameter_count(stmt_);
}

int Statement::parameterIndex(std::string_view name) const {
    // SQLite wants a zero-terminated name, so the view is copied. The name includes its prefix, as
    // in ":id".
    const std::string key(name);
    const int index = sqlite3_bind_parameter_index(stmt_, key.c_str());
    // Parameters start at 1, which leaves 0 to mean not found.
    if (index == 0) {
        detail::throwUsage(SQLITE_RANGE, "unknown parameter name");
    }
    return index;
}

// True means a row is ready for the getters, false that the statement has finished.
bool Statement::step() {
    if (stmt_ == nullptr) {
        detail::throwUsage(SQLITE_MISUSE, "step on an empty statement");
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // Rewind so the statement can be used again after the error.
    sqlite3_reset(stmt_);
    detail::throwError(db_, rc, "step");
}

// Steps to the end, discarding any rows. The count comes from the connection's latest INSERT,
// UPDATE or DELETE, so it says nothing about a statement of another kind.
int Statement::run() {
    while (step()) {
    }
    return sqlite3_changes(db_);
}

// Needed before binding again, as SQLite refuses to bind on a statement that was stepped and not
// reset. Bindings are cleared too, so a parameter left unbound next time is NULL and not the
// previous value.
void Statement::reset() {
    if (stmt_ != nullptr) {
        // The result is not checked: it would only repeat an error of the last step, which step()
        // has already thrown.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::columnName(int index) const {
    checkColumn(index);
    const char* name = sqlite3_column_name(stmt_, index);
    return name != nullptr ? std::string(name) : std::string();
}

int Statement::columnIndex(std::string_view name) const {
    // The names are copied on the first look-up and reused for later rows. The match is exact,
    // including case, and the first of two equal names wins.
    if (names_.empty()) {
        const int count = columnCount();
        names_.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const char* n = sqlite3_column_name(stmt_, i);
            names_.emplace_back(n != nullptr ? n : "");
        }
    }
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) {
            return static_cast<int>(i);
        }
    }
    detail::throwUsage(SQLITE_RANGE, "unknown column name");
}

// SQLite leaves an out-of-range column index undefined, so the getters pass through here first.
void Statement::checkColumn(int index) const {
    if (stmt_ == nullptr || index < 0 || index >= sqlite3_column_count(stmt_)) {
        detail::throwUsage(SQLITE_RANGE, "column index out of range");
    }
}

// The message names the column and not its value, for example "column age is not an integer".
void Statement::typeMismatch(int index, std::string_view wanted) const {
    std::string message = "column ";
    message += columnName(index);
    message += " is not ";
    message += wanted;
    detail::throwUsage(SQLITE_MISMATCH, message);
}

// Must run before a value is fetched: after a conversion SQLite no longer defines what the type
// call returns.
ColumnType Statement::columnType(int index) const {
    checkColumn(index);
    switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_INTEGER:
            return ColumnType::integer;
        case SQLITE_FLOAT:
            return ColumnType::real;
        case SQLITE_TEXT:
            return ColumnType::text;
        case SQLITE_BLOB:
            return ColumnType::blob;
        default:
            return ColumnType::null;
    }
}

std::int64_t Statement::int64(int index) const {
    if (columnType(index) != ColumnType::integer) {
        typeMismatch(index, "an integer");
    }
    return sqlite3_column_int64(stmt_, index);
}

// Integers are accepted as well, so a stored 3 reads as 3.0.
double Statement::real(int index) const {
    const ColumnType type = columnType(index);
    if (type != ColumnType::real && type != ColumnType::integer) {
        typeMismatch(index, "a number");
    }
    return sqlite3_column_double(stmt_, index);
}

// The view points into SQLite's memory and is good only until the next step, reset or destruction;
// text() makes a copy that lasts.
std::string_view Statement::utf8(int index) const {
    if (columnType(index) != ColumnType::text) {
        typeMismatch(index, "a text");
    }
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    // The size is asked for after the text, because fetching the text may convert it to UTF-8 and
    // change its length.
    const int size = sqlite3_column_bytes(stmt_, index);
    return data != nullptr ? std::string_view(data, static_cast<size_t>(size)) : std::string_view();
}

QString Statement::text(int index) const {
    const std::string_view bytes = utf8(index);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Text is accepted too and gives its bytes. The result is a copy, so it outlives the row.
QByteArray Statement::blob(int index) const {
    const ColumnType type = columnType(index);
    if (type != ColumnType::blob && type != ColumnType::text) {
        typeMismatch(index, "a blob");
    }
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    // SQLite returns a null pointer for a zero-length blob, which becomes an empty array. A NULL
    // column was refused above.
    return data != nullptr ? QByteArray(data, size) : QByteArray();
}

// Reads whatever the column holds without a type error, for callers that do not know the type
// beforehand. `bytes` is a view with the same short life as that of utf8().
Statement::Raw Statement::raw(int index) const {
    checkColumn(index);
    Raw out;
    const int type = sqlite3_column_type(stmt_, index);  // each call checks the column again
    switch (type) {
        case SQLITE_INTEGER:
            out.type = ColumnType::integer;
            out.integer = sqlite3_column_int64(stmt_, index);
            break;
        case SQLITE_FLOAT:
            out.type = ColumnType::real;
            out.real = sqlite3_column_double(stmt_, index);
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const bool text = type == SQLITE_TEXT;
            out.type = text ? ColumnType::text : ColumnType::blob;
            const void* data = text ? static_cast<const void*>(sqlite3_column_text(stmt_, index))
                                    : sqlite3_column_blob(stmt_, index);
            const int size = sqlite3_column_bytes(stmt_, index);
            if (data != nullptr) {
                out.bytes =
                    std::string_view(static_cast<const char*>(data), static_cast<size_t>(size));
            }
            break;
        }
        // NULL sets nothing, and `out` goes back as it was initialised.
        default:
            break;
    }
    return out;
}

// Only NULL becomes nullopt, here and in the three getters below; any other wrong type still
// throws from the plain getter.
std::optional<std::int64_t> Statement::optInt64(int index) const {
    if (isNull(index)) {
        return std::nullopt;
    }
    return int64(index);
}

std::optional<double> Statement::optReal(int index) const {
    if (isNull(index)) {
        return std::nullopt;
    }
    return real(index);
}

std::optional<QString> Statement::optText(int index) const {
    if (isNull(index)) {
        return std::nullopt;
    }
    return text(index);
}

std::optional<QByteArray> Statement::optBlob(int index) const {
    if (isNull(index)) {
        return std::nullopt;
    }
    return blob(index);
}

}  // namespace orbelin::core::db
