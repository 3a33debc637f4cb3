/*
 * Wraps one SQLite connection and its statements, and turns SQLite's error codes into
 * DatabaseError. prepare lends out the cached statement of an SQL text, or a one-off when that is
 * in use, and the Statement's destructor resets and returns the first kind or finalizes the
 * second. Callers bind, step, then read columns of the current row; what they read is copied into
 * Qt types and outlives the row. A Statement points into the connection's cache, so it must be
 * gone before the Database is.
 */
#include "devserver/state/database.h"

#include <sqlite3.h>

#include <string>

namespace orbelin::devserver {

namespace {

// sqlite3_errmsg describes the latest call on the connection, so this has to run before another
// SQLite call.
[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

}  // namespace

Database::Database(const QString& path) {
    const QByteArray name = path.isEmpty() ? QByteArrayLiteral(":memory:") : path.toUtf8();
    const int rc = sqlite3_open_v2(name.constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which carries the message and has to be
        // closed; it is null when SQLite could not allocate one. The text is copied first because
        // closing frees it.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError("open failed: " + message);
    }
    // Waits up to 2000 ms for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 2000);
    // Enforcement is a per-connection setting, so it is made at each open; the REFERENCES clauses
    // of the tables rest on it.
    exec("PRAGMA foreign_keys = ON");
    if (!path.isEmpty()) {
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
    }
}

Database::~Database() {
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    for (auto& [sql, kept] : kept_) {
        sqlite3_finalize(kept.statement);
    }
    sqlite3_close(db_);
}

void Database::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocated this text, so it is copied and then freed before the throw.
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError("exec failed: " + message);
    }
}

Statement Database::prepare(const char* sql) {
    // The SQL text is the key, so two texts that differ by one space are kept as two statements.
    const auto found = kept_.find(sql);
    if (found != kept_.end() && !found->second.busy) {
        found->second.busy = true;
        return Statement(db_, found->second.statement, &found->second.busy);
    }
    sqlite3_stmt* statement = nullptr;
    // A failure throws before the cache is touched, so no entry is left with a null statement.
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
        fail(db_, "prepare failed");
    }
    if (found != kept_.end()) {
        // The kept one is still stepping (a nested use of the same text): this one is used once.
        return Statement(db_, statement, nullptr);
    }
    // Map nodes never move, so the busy flag's address holds while the connection lives.
    Kept& kept = kept_[sql];
    kept.statement = statement;
    kept.busy = true;
    return Statement(db_, statement, &kept.busy);
}

// An insert that was ignored does not change this value, so it still names the earlier row.
qint64 Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

Statement::~Statement() {
    // The flag is null for a one-off statement and for a moved-from one; finalizing the latter's
    // null pointer does nothing.
    if (!kept_) {
        sqlite3_finalize(statement_);
        return;
    }
    // Back to the connection for the next use: no row in progress, no old values bound.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    *kept_ = false;
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(other.statement_), kept_(other.kept_) {
    // With both pointers cleared, the destructor of the moved-from object cannot release the
    // statement the new one holds.
    other.statement_ = nullptr;
    other.kept_ = nullptr;
}

void Statement::check(int rc) const {
    if (rc != SQLITE_OK) {
        fail(db_, "bind failed");
    }
}

Statement& Statement::bind(int index, qint64 value) {
    check(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

Statement& Statement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // utf8 dies with this call, so SQLITE_TRANSIENT makes SQLite take its own copy.
    check(sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()),
                            SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, const std::optional<QString>& text) {
    // No value becomes NULL while an empty string becomes zero-length text, and optionalText tells
    // them apart again.
    if (!text) {
        check(sqlite3_bind_null(statement_, index));
        return *this;
    }
    return bind(index, *text);
}

Statement& Statement::bindBlob(int index, const QByteArray& bytes) {
    // constData() is never null, so empty bytes are a zero-length blob, not NULL.
    check(sqlite3_bind_blob64(statement_, index, bytes.constData(),
                              static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    fail(db_, "step failed");
}

void Statement::run() {
    // Goes on to the end, so the statement completes even if it yields rows; those are dropped.
    while (step()) {
    }
}

qint64 Statement::int64(int column) const {
    return sqlite3_column_int64(statement_, column);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

QString Statement::text(int column) const {
    // The text is fetched before its size because fetching may convert the value and change its
    // byte count.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return data ? QString::fromUtf8(data, size) : QString();
}

std::optional<QString> Statement::optionalText(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    return text(column);
}

QByteArray Statement::blob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back
    // empty here; isNull tells them apart.
    return data ? QByteArray(data, size) : QByteArray();
}

}  // namespace orbelin::devserver
