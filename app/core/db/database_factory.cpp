/*
 * Hands out SQLite connections by file and deletes database files that no live connection holds.
 * Paths are first reduced to one key, then looked up in two maps of weak pointers: one shared
 * connection per key, and any number of separate ones. The maps own nothing, so a connection lives
 * as long as its callers keep it. One mutex guards both maps.
 */
#include "core/db/database_factory.h"

#include "core/db/db_error.h"
#include "core/db/sqlite_check.h"

#include <sqlite3.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace orbelin::core::db {

// The config call has to come before sqlite3_initialize(), since SQLite refuses it afterwards.
// Initialising again is harmless.
DatabaseFactory::DatabaseFactory() {
    // No count of SQLite's memory (nothing reads it): otherwise every allocation of every
    // statement takes a process-wide mutex. Refused once the library runs, which is fine.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    const int rc = sqlite3_initialize();
    if (rc != SQLITE_OK) {
        detail::throwError(nullptr, rc, "initialise");
    }
}

// Different spellings of a path meet in one key: with /data as working directory, "x/../chat.db"
// gives "/data/chat.db". The file need not exist yet, and links are not resolved.
QString DatabaseFactory::keyOf(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

std::shared_ptr<Database> DatabaseFactory::open(const QString& path,
                                                const DatabaseOptions& options) {
    const QString key = keyOf(path);
    // Held through Database::open(), so two threads asking for the same new file cannot both open
    // it.
    const std::lock_guard lock(mutex_);
    auto it = open_.find(key);
    if (it != open_.end()) {
        // An open connection is returned as it is, and `options` is then ignored. One that was
        // closed while somebody still owns it is replaced.
        if (auto existing = it->second.lock(); existing && existing->isOpen()) {
            return existing;
        }
        open_.erase(it);
    }
    std::shared_ptr<Database> db = Database::open(path, options);
    open_[key] = db;
    return db;
}

std::shared_ptr<Database> DatabaseFactory::openSeparate(const QString& path,
                                                        const DatabaseOptions& options) {
    const QString key = keyOf(path);
    std::shared_ptr<Database> db = Database::open(path, options);
    const std::lock_guard lock(mutex_);
    // Expired entries are swept on each call, which keeps the multimap from growing with every
    // short-lived reader.
    std::erase_if(separate_, [](const auto& entry) { return entry.second.expired(); });
    separate_.emplace(key, db);
    return db;
}

bool DatabaseFactory::isOpen(const QString& path) const {
    const std::lock_guard lock(mutex_);
    return isOpenLocked(keyOf(path));
}

// The caller must hold mutex_. It is not recursive, so deleteDatabase() would deadlock if it
// called isOpen() instead.
bool DatabaseFactory::isOpenLocked(const QString& key) const {
    const auto alive = [](const std::weak_ptr<Database>& weak) {
        const auto db = weak.lock();
        return db && db->isOpen();
    };
    if (const auto it = open_.find(key); it != open_.end() && alive(it->second)) {
        return true;
    }
    const auto [from, to] = separate_.equal_range(key);
    for (auto it = from; it != to; ++it) {
        if (alive(it->second)) {
            return true;
        }
    }
    return false;
}

void DatabaseFactory::deleteDatabase(const QString& path) {
    const QString key = keyOf(path);
    const std::lock_guard lock(mutex_);
    if (isOpenLocked(key)) {
        detail::throwUsage(SQLITE_BUSY, "delete: the database is open");
    }
    // Only entries of dead or closed connections can be left under the key here.
    open_.erase(key);
    separate_.erase(key);
    // Companions first: a stale -wal left beside a new file would be replayed into it.
    for (const char* suffix : {"-wal", "-shm", "-journal", ""}) {
        const QString file = path + QLatin1String(suffix);
        // A missing file is skipped, so the call can be repeated after a failure. A failed removal
        // stops the loop with the earlier files already gone.
        if (QFileInfo::exists(file) && !QFile::remove(file)) {
            detail::throwUsage(SQLITE_IOERR_DELETE, "delete: a database file was not removed");
        }
    }
}

}  // namespace orbelin::core::db
