#pragma once

#include "core/db/database.h"

#include <QtCore/QString>

#include <map>
#include <memory>
#include <mutex>

namespace orbelin::core::db {

// Opens and deletes database files. One per process, owned by the service container.
// Keeps a single shared connection per file: opening a path that is open already gives the
// same connection. Safe to use from any thread (the chat store opens on its own thread).
class DatabaseFactory {
public:
    DatabaseFactory();  // initialises the SQLite library

    std::shared_ptr<Database> open(const QString& path, const DatabaseOptions& options = {});
    // A connection of its own beside the shared one (a reader for another thread); it
    // counts as open for deleteDatabase() too.
    std::shared_ptr<Database> openSeparate(const QString& path, const DatabaseOptions& options);

    // Deletes the file with its -journal, -wal and -shm companions. Refuses (DbBusyError)
    // while a connection of this factory has the file open; a missing file is no error.
    void deleteDatabase(const QString& path);

    bool isOpen(const QString& path) const;

private:
    static QString keyOf(const QString& path);
    bool isOpenLocked(const QString& key) const;

    mutable std::mutex mutex_;
    std::map<QString, std::weak_ptr<Database>> open_;
    std::multimap<QString, std::weak_ptr<Database>> separate_;
};

}  // namespace orbelin::core::db
