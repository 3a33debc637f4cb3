#pragma once

#include <stdexcept>
#include <string>

namespace orbelin::core::db {

// Every failure of the SQLite library, with its result code. The subclasses name the
// failures callers tell apart; everything else is a plain DbError.
class DbError : public std::runtime_error {
public:
    DbError(int extendedCode, const std::string& message);

    int code() const { return extendedCode_ & 0xff; }  // primary result code
    int extendedCode() const { return extendedCode_; }
    // The statement itself was refused (SQLITE_ERROR): a table or column that is missing or
    // there already, not the file, the disk or another connection.
    bool isStatementError() const;

private:
    int extendedCode_;
};

// A UNIQUE, NOT NULL, CHECK or other constraint refused a change.
class DbConstraintError : public DbError {
public:
    using DbError::DbError;
};

// The file is locked by another connection (busy time-out passed).
class DbBusyError : public DbError {
public:
    using DbError::DbError;
};

// The file is not a database or its content is damaged.
class DbCorruptError : public DbError {
public:
    using DbError::DbError;
};

// The file could not be opened or created.
class DbCantOpenError : public DbError {
public:
    using DbError::DbError;
};

// A column holds another storage class than the one asked for, or a parameter or column
// name is unknown.
class DbTypeError : public DbError {
public:
    using DbError::DbError;
};

}  // namespace orbelin::core::db
