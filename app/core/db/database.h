#pragma once

#include "core/db/statement.h"

#include <QtCore/QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;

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
};

class Database;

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
    struct CacheEntry {
        std::unique_ptr<Statement> statement;
        std::unique_ptr<bool> inUse;
    };
    struct SqlHash {
        using is_transparent = void;
        size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
    };
    std::unordered_map<std::string, CacheEntry, SqlHash, std::equal_to<>> cache_;
};

}  // namespace orbelin::core::db
