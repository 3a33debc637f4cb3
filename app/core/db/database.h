#pragma once

#include "core/db/statement.h"

#include <QtCore/QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_value;

namespace orbelin::core::db {

// How hard a commit tries to survive a power cut: `full` syncs the write-ahead log on every
// commit (what the user wrote must not be lost once shown), `normal` only at checkpoints
// (enough for data the server can send again).
enum class Durability { normal, full };

struct DatabaseOptions {
    bool create = true;  // create the file when missing
    bool readOnly = false;
    bool writeAheadLog = true;
    std::chrono::milliseconds busyTimeout{5000};
    Durability durability = Durability::normal;  // setting outside explicit transactions
    int cacheSizeKiB = 0;                        // page cache; 0 keeps SQLite's default
    std::int64_t mmapSizeBytes = 0;              // reads through a memory map; 0: none
    int walAutoCheckpointPages = 0;              // log size that starts a checkpoint; 0: default
    // Reading a damaged file: one shorter than its header says reads as far as it goes
    // instead of failing every read. Nothing may be written through such a connection.
    bool salvage = false;
};

class Database;

// One row a statement is about to insert, update or delete, seen through SQLite's
// pre-update hook: only rows the statements really write, never those of a statement
// that stopped before writing them. Valid only inside the observer's call.
class RowChange {
public:
    enum class Kind { insert, update, remove };

    Kind kind() const { return kind_; }
    std::string_view table() const { return table_; }
    // The row's id after the change; for a removal, before it.
    std::int64_t rowid() const { return rowid_; }
    // The row's id before the change (of an insert, the new one).
    std::int64_t rowidBefore() const { return rowidBefore_; }
    int columnCount() const { return columns_; }
    // The row's values after the change; for a removal, before it.
    std::int64_t int64(int column) const;
    QString text(int column) const;
    bool isNull(int column) const;
    // An update that writes every column's old value again changes nothing.
    bool changesValues() const;

private:
    friend struct RowChangeAccess;
    RowChange(sqlite3* db, Kind kind, std::string_view table, std::int64_t rowid,
              std::int64_t rowidBefore, int columns)
        : db_(db)
        , kind_(kind)
        , table_(table)
        , rowid_(rowid)
        , rowidBefore_(rowidBefore)
        , columns_(columns) {}
    sqlite3_value* value(int column) const;

    sqlite3* db_;
    Kind kind_;
    std::string_view table_;
    std::int64_t rowid_;
    std::int64_t rowidBefore_;
    int columns_;
};

using RowChangeObserver = std::function<void(const RowChange&)>;

// A statement borrowed from the connection's cache; rewound and unbound when it goes away.
class CachedStatement {
public:
    CachedStatement(CachedStatement&& other) noexcept;
    CachedStatement& operator=(CachedStatement&&) = delete;
    CachedStatement(const CachedStatement&) = delete;
    ~CachedStatement();

    Statement& operator*() const { return *statement_; }
    Statement* operator->() const { return statement_; }

private:
    friend class Database;
    CachedStatement(Statement* statement, bool* inUse, std::unique_ptr<Statement> owned);

    Statement* statement_;
    bool* inUse_;
    std::unique_ptr<Statement> owned_;  // set when the cached one was already in use
};

// One open SQLite connection. Not thread-safe: one thread at a time uses it. Closing
// finalises the cached statements; statements still held elsewhere keep the handle alive
// until they are destroyed.
class Database {
public:
    static std::unique_ptr<Database> open(const QString& path, const DatabaseOptions& options = {});

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return path_; }
    bool isOpen() const { return db_ != nullptr; }
    void close();

    // Runs fixed SQL (one or more statements, no values).
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql);
    // The connection's prepared copy of `sql`, reused across calls.
    CachedStatement cached(std::string_view sql);

    int userVersion();
    void setUserVersion(int version);
    std::int64_t lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;

    // Calls `observer` for every row written on this connection until it is removed (or
    // the connection closes), after the observers added before it. An observer must not use
    // the connection, nor add or remove observers.
    using ObserverId = std::uint64_t;
    ObserverId addRowChangeObserver(RowChangeObserver observer);
    void removeRowChangeObserver(ObserverId id);

    // A savepoint name not used before on this connection.
    std::string newSavepointName();

    Durability durability() const { return durability_; }
    // Sets PRAGMA synchronous; refused inside a transaction (SQLite ignores it there).
    void setDurability(Durability durability);

private:
    Database(sqlite3* db, QString path);
    sqlite3* handle() const;

    sqlite3* db_ = nullptr;
    QString path_;
    Durability durability_ = Durability::normal;
    std::uint64_t savepoints_ = 0;
    std::vector<std::pair<ObserverId, RowChangeObserver>> observers_;
    ObserverId lastObserver_ = 0;
    struct CacheEntry {
        std::unique_ptr<Statement> statement;
        std::unique_ptr<bool> inUse;
    };
    struct SqlHash {
        using is_transparent = void;
        size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
    };
    std::unordered_map<std::string, CacheEntry, SqlHash, std::equal_to<>> cache_;
    // The entries last asked for by where their text lies: a long statement asked for on
    // every row is found again without hashing all of it (its text is still compared).
    struct Recent {
        const char* data = nullptr;
        const std::string* sql = nullptr;
        CacheEntry* entry = nullptr;
    };
    std::array<Recent, 16> recent_{};
};

}  // namespace orbelin::core::db
