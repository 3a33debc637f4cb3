/*
 * Turns SQLite result codes into the exception types callers catch. Both entry points end in one
 * switch on the primary code; throwError() adds SQLite's own message and the most detailed code,
 * while throwUsage() takes its message as given.
 */
#include "core/db/db_error.h"

#include "core/db/sqlite_check.h"

#include <sqlite3.h>

namespace orbelin::core::db {

DbError::DbError(int extendedCode, const std::string& message)
    : std::runtime_error(message), extendedCode_(extendedCode) {}

bool DbError::isStatementError() const {
    return code() == SQLITE_ERROR;
}

namespace detail {

namespace {

// The low byte is the primary code: SQLITE_CONSTRAINT_UNIQUE, 2067, is 8 * 256 + 19 and lands on
// SQLITE_CONSTRAINT, 19. The exception keeps the full code.
[[noreturn]] void throwTyped(int rc, const std::string& message) {
    switch (rc & 0xff) {
        case SQLITE_CONSTRAINT:
            throw DbConstraintError(rc, message);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw DbBusyError(rc, message);
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            throw DbCorruptError(rc, message);
        case SQLITE_CANTOPEN:
            throw DbCantOpenError(rc, message);
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
            throw DbTypeError(rc, message);
        default:
            throw DbError(rc, message);
    }
}

}  // namespace

void throwError(sqlite3* db, int rc, std::string_view what) {
    std::string message(what);
    message += ": ";
    // The connection's message names tables and columns, never bound values.
    message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int code = rc;
    // The connection's extended code is taken only if it refines `rc`: 19 with 2067 on the
    // connection becomes 2067. With another primary code it belongs to a different failure, and
    // `rc` stays.
    if (db != nullptr && (rc & 0xff) == (sqlite3_extended_errcode(db) & 0xff)) {
        code = sqlite3_extended_errcode(db);
    }
    throwTyped(code, message);
}

void throwUsage(int rc, std::string_view message) {
    throwTyped(rc, std::string(message));
}

}  // namespace detail
}  // namespace orbelin::core::db
