#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace orbelin::devserver {

// Any failure of the dev server's SQLite state.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Statement;

// The dev server's SQLite connection: a file, or memory when the path is empty. Every value
// is bound; no text is ever formatted into SQL. A file is written ahead (WAL) with normal
// syncing, and each SQL text stays prepared for its next use, so the many small writes of
// a chat stay cheap.
class Database {
public:
    explicit Database(const QString& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const char* sql);
    // The prepared statement of this text: the kept one when it is free, else a new one.
    Statement prepare(const char* sql);
    qint64 lastInsertId() const;
    int changes() const;

private:
    friend class Statement;
    struct Kept {
        sqlite3_stmt* statement = nullptr;
        bool busy = false;
    };

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, Kept> kept_;
};

class Statement {
public:
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    // Parameters are numbered from 1, as in SQLite.
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, const QString& text);
    Statement& bind(int index, const std::optional<QString>& text);  // none = NULL
    Statement& bindBlob(int index, const QByteArray& bytes);

    // True while a row is available; false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    qint64 int64(int column) const;
    bool isNull(int column) const;
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    QByteArray blob(int column) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* statement, bool* kept)
        : db_(db), statement_(statement), kept_(kept) {}
    void check(int rc) const;

    sqlite3* db_;
    sqlite3_stmt* statement_;
    bool* kept_;  // the busy flag of a kept statement (reset, not finalized, at the end)
};

}  // namespace orbelin::devserver
