#pragma once

#include <string_view>

struct sqlite3;

// Private to app/core/db: turns SQLite result codes into typed errors.
namespace orbelin::core::db::detail {

// Throws the DbError subclass matching `rc` with the connection's message (when given).
[[noreturn]] void throwError(sqlite3* db, int rc, std::string_view what);
// Throws a DbTypeError (SQLITE_MISMATCH) or DbError of `rc` with a message of ours.
[[noreturn]] void throwUsage(int rc, std::string_view message);

}  // namespace orbelin::core::db::detail
