#include "features/chats/data/store/chat_store_recovery.h"

#include "core/base/log.h"
#include "core/db/database.h"
#include "core/db/database_factory.h"
#include "core/db/db_error.h"
#include "core/db/transaction.h"
#include "features/chats/data/codec/attachment_paths.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/store/chat_schema.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/row_binding.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orbelin::chats {

using core::db::Database;
using core::db::Statement;

bool isStoreDamage(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const core::db::DbCorruptError&) {
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// What the open meets in a damaged file; also an upgrade step the file's tables refuse (a
// column it adds is there already, a table it changes is missing), which fails the same way
// on every start.
bool isOpenDamage(const std::exception_ptr& error) {
    if (isStoreDamage(error)) {
        return true;
    }
    try {
        std::rethrow_exception(error);
    } catch (const core::db::DbError& failure) {
        return failure.isStatementError();
    } catch (...) {
        return false;
    }
}

}  // namespace

namespace {

// Seeks and probes per file: past this the rest of a badly damaged table is given up.
constexpr int kProbeLimit = 4096;

// The columns a rebuilt store must not take over from the damaged one: the sync's markers
// say what the old messages had seen, and those are gone.
constexpr std::string_view kRoomMarkers[] = {
    "last_deleted_at", "last_edited_at", "last_reaction_at", "last_hidden_at", "last_thread_at"};

bool isUnsentStatus(const Statement::Raw& status) {
    return status.type == core::db::ColumnType::text &&
           (status.bytes == "pending" || status.bytes == "failed");
}

enum class Seek { row, end, damaged };

// The first row after `after` by rowid, read without its record.
Seek seekAfter(Database& db, std::int64_t after, std::int64_t* found) {
    try {
        Statement seek = db.prepare(
            "SELECT rowid FROM messages NOT INDEXED WHERE rowid > ? ORDER BY rowid "
            "LIMIT 1");
        seek.bindInt64(1, after);
        if (!seek.step()) {
            return Seek::end;
        }
        *found = seek.int64(0);
        return Seek::row;
    } catch (const core::db::DbCorruptError&) {
        return Seek::damaged;
    }
}

// The first row past a range whose pages do not read, the range beginning after `after`:
// probes at after + 1, 2, 4, ... until one reads, then narrows down to the first distance
// that reads. None when the table ends there or nothing more reads.
std::optional<std::int64_t> rowPastDamage(Database& db, std::int64_t after, int& probes) {
    std::int64_t bad = 0;
    std::int64_t good = 1;
    std::int64_t found = 0;
    Seek seen = Seek::damaged;
    while (true) {
        if (++probes > kProbeLimit) {
            return std::nullopt;
        }
        seen = seekAfter(db, after + good, &found);
        if (seen != Seek::damaged) {
            break;
        }
        bad = good;
        if (good > (std::numeric_limits<std::int64_t>::max() - after) / 2) {
            return std::nullopt;
        }
        good *= 2;
    }
    while (good - bad > 1 && ++probes <= kProbeLimit) {
        const std::int64_t mid = bad + (good - bad) / 2;
        std::int64_t at = 0;
        const Seek probe = seekAfter(db, after + mid, &at);
        if (probe == Seek::damaged) {
            bad = mid;
        } else {
            good = mid;
            seen = probe;
            found = at;
        }
    }
    if (seen == Seek::end) {
        return std::nullopt;
    }
    return found;
}

// The rowids of the unsent rows whose pages read, in order.
std::vector<std::int64_t> unsentRowids(Database& db) {
    std::vector<std::int64_t> rowids;
    std::int64_t after = 0;
    int probes = 0;
    while (true) {
        try {
            Statement scan = db.prepare(
                "SELECT rowid, status FROM messages NOT INDEXED WHERE rowid > ? ORDER BY rowid");
            scan.bindInt64(1, after);
            while (scan.step()) {
                after = scan.int64(0);
                if (isUnsentStatus(scan.raw(1))) {
                    rowids.push_back(after);
                }
            }
            return rowids;
        } catch (const core::db::DbCorruptError&) {
        } catch (const core::db::DbError&) {
            return rowids;  // the table itself is not there
        }
        // The next row is where the scan stopped: its own record does not read (an overflow
        // page) when its page does; else its page is skipped.
        std::int64_t next = 0;
        if (++probes > kProbeLimit) {
            return rowids;
        }
        switch (seekAfter(db, after, &next)) {
            case Seek::row:
                after = next;
                break;
            case Seek::end:
                return rowids;
            case Seek::damaged: {
                const std::optional<std::int64_t> past = rowPastDamage(db, after, probes);
                if (!past) {
                    return rowids;
                }
                after = *past - 1;
                break;
            }
        }
    }
}

std::optional<Row> rowByRowid(Database& db, std::string_view sql, std::int64_t rowid) {
    try {
        Statement read = db.prepare(sql);
        read.bindInt64(1, rowid);
        store::RowReader reader(read);
        return reader.next();
    } catch (const core::db::DbError&) {
        return std::nullopt;
    }
}

// The row with the markers emptied.
Row withoutMarkers(const Row& row) {
    std::vector<RowValue> values = row.values();
    const Row::ColumnNames& columns = row.columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        for (const std::string_view marker : kRoomMarkers) {
            if (columns[i] == marker) {
                values[i] = RowValue{};
            }
        }
    }
    return Row(std::make_shared<const Row::ColumnNames>(columns), std::move(values));
}

}  // namespace

SalvagedRows salvageUnsentRows(const QString& path, const std::optional<QString>& outboxDirPath) {
    SalvagedRows salvaged;
    if (!QFileInfo::exists(path)) {
        return salvaged;
    }
    std::unique_ptr<Database> db;
    try {
        core::db::DatabaseOptions options;
        options.create = false;
        options.writeAheadLog = false;  // the file's own journal mode, as it is
        options.salvage = true;
        db = Database::open(path, options);
    } catch (const std::exception& error) {
        core::logFailure(lcStore, QStringLiteral("damaged chat store not read"), error);
        return salvaged;
    }
    const AttachmentPaths paths(outboxDirPath);
    std::set<QString> clientIds;
    std::set<qint64> roomIds;
    for (const std::int64_t rowid : unsentRowids(*db)) {
        std::optional<Row> row = rowByRowid(*db, "SELECT * FROM messages WHERE rowid = ?", rowid);
        if (!row) {
            continue;
        }
        try {
            // A damaged page may still hold cells that read: only a whole message is kept.
            const ChatMessage message = ChatMessage::fromRow(*row, paths);
            if (message.clientId.isEmpty() || message.roomId <= 0 ||
                (message.status != MessageStatus::pending &&
                 message.status != MessageStatus::failed) ||
                !clientIds.insert(message.clientId).second) {
                continue;
            }
            roomIds.insert(message.roomId);
        } catch (const std::exception&) {
            continue;
        }
        salvaged.messages.push_back(std::move(*row));
    }
    for (const qint64 roomId : roomIds) {
        std::optional<Row> row = rowByRowid(*db, "SELECT * FROM rooms WHERE id = ?", roomId);
        if (!row) {
            continue;
        }
        try {
            const ChatRoom room = ChatRoom::fromRow(*row);
            if (room.id != roomId) {
                continue;
            }
        } catch (const std::exception&) {
            continue;
        }
        salvaged.rooms.push_back(withoutMarkers(*row));
    }
    db->close();
    return salvaged;
}

namespace {

const QString kPartialSuffix = QStringLiteral(".rebuild");
const QString kCompleteSuffix = QStringLiteral(".rebuilt");
// The file's companions, moved before the file itself: a log left beside a new file of the
// same name would be played into it.
const QString kCompanions[] = {QStringLiteral("-wal"), QStringLiteral("-shm"),
                               QStringLiteral("-journal")};

[[noreturn]] void fail(const char* what, const QString& path) {
    throw ChatStoreError(std::string(what) + " " + QFileInfo(path).fileName().toStdString());
}

// Writes the file's data to the disk.
void syncFile(const QString& path) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        fail("could not sync", path);
    }
    ::close(fd);
#else
    Q_UNUSED(path);
#endif
}

// Writes the folder's entries (renames) to the disk.
void syncFolderOf(const QString& path) {
#ifdef Q_OS_UNIX
    const QString folder = QFileInfo(path).absolutePath();
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // best effort: some file systems refuse it for folders
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

// An atomic rename that replaces what `to` names.
void renameReplacing(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                            std::filesystem::path(QFile::encodeName(to).toStdString()), error);
    if (error) {
        fail("could not rename", from);
    }
}

void removeWithCompanions(const QString& path) {
    for (const QString& suffix : kCompanions) {
        QFile::remove(path + suffix);
    }
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        fail("could not delete", path);
    }
}

// The damaged file and its companions to their aside names, the companions first.
void moveAside(const QString& path) {
    const QString aside = damagedAsidePath(path);
    for (const QString& suffix : kCompanions) {
        if (QFileInfo::exists(path + suffix)) {
            renameReplacing(path + suffix, aside + suffix);
        }
    }
    if (QFileInfo::exists(path)) {
        renameReplacing(path, aside);
    }
    syncFolderOf(path);
}

void insertRows(Database& db, std::string_view table, const std::vector<std::string_view>& known,
                const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        std::string columns;
        std::string values;
        std::vector<const RowValue*> bound;
        for (const std::string_view column : known) {
            if (!row.hasColumn(column)) {
                continue;  // a file of an older version: the column's default
            }
            columns += (columns.empty() ? "" : ", ") + std::string(column);
            values += values.empty() ? "?" : ", ?";
            bound.push_back(&row.value(column));
        }
        // Names from the schema's own column lists; values are bound.
        Statement insert = db.prepare("INSERT OR IGNORE INTO " + std::string(table) + " (" +
                                      columns + ") VALUES (" + values + ")");
        for (size_t i = 0; i < bound.size(); ++i) {
            store::bindValue(insert, static_cast<int>(i) + 1, *bound[i]);
        }
        insert.run();
    }
}

}  // namespace

QString damagedAsidePath(const QString& path) {
    return path + QStringLiteral(".damaged");
}

void rebuildChatStore(core::db::DatabaseFactory& factory, const QString& path,
                      const std::optional<QString>& outboxDirPath, qint64 myUserId,
                      const SalvagedRows& rows, const RebuildStepHook& atStep) {
    const auto reached = [&atStep](RebuildStep step) {
        if (atStep) {
            atStep(step);
        }
    };
    reached(RebuildStep::salvaged);
    const QString partial = path + kPartialSuffix;
    const QString complete = path + kCompleteSuffix;
    removeWithCompanions(partial);
    removeWithCompanions(complete);
    {
        std::shared_ptr<ChatStore> fresh =
            ChatStore::open(factory, partial, outboxDirPath, myUserId);
        Database& db = fresh->database();
        core::db::Transaction transaction(db, core::db::Durability::full);
        insertRows(db, "rooms", ChatSchema::roomColumns(), rows.rooms);
        insertRows(db, "messages", ChatSchema::messageColumns(), rows.messages);
        transaction.commit();
        fresh->close();  // the last connection: its log is folded into the file and removed
    }
    if (QFileInfo(partial + QStringLiteral("-wal")).size() > 0) {
        fail("the log was not folded into", partial);
    }
    QFile::remove(partial + QStringLiteral("-wal"));
    QFile::remove(partial + QStringLiteral("-shm"));
    syncFile(partial);
    // Complete from here: a crash after this rename leaves a store to put in place.
    renameReplacing(partial, complete);
    syncFolderOf(path);
    reached(RebuildStep::built);
    moveAside(path);
    reached(RebuildStep::damagedAside);
    renameReplacing(complete, path);
    syncFolderOf(path);
    reached(RebuildStep::swapped);
}

bool finishInterruptedRebuild(const QString& path) {
    const QString complete = path + kCompleteSuffix;
    const bool finished = QFileInfo::exists(complete);
    if (finished) {
        qCDebug(lcStore) << "chat store rebuild finished after a restart";
        moveAside(path);
        renameReplacing(complete, path);
        syncFolderOf(path);
    }
    removeWithCompanions(path + kPartialSuffix);
    return finished;
}

OpenedChatStore openRebuildingChatStore(core::db::DatabaseFactory& factory, const QString& path,
                                        const std::optional<QString>& outboxDirPath,
                                        qint64 myUserId, const RebuildStepHook& atStep) {
    OpenedChatStore opened;
    // A rebuild cut short is one of this run: its notice is still to be given.
    opened.rebuilt = finishInterruptedRebuild(path);
    std::exception_ptr damage;
    try {
        opened.store = ChatStore::open(factory, path, outboxDirPath, myUserId);
        return opened;
    } catch (...) {
        damage = std::current_exception();
        if (!isOpenDamage(damage)) {
            throw;
        }
    }
    core::logFailure(lcStore, QStringLiteral("chat store damaged"), damage);
    const SalvagedRows rows = salvageUnsentRows(path, outboxDirPath);
    rebuildChatStore(factory, path, outboxDirPath, myUserId, rows, atStep);
    try {
        opened.store = ChatStore::open(factory, path, outboxDirPath, myUserId);
    } catch (...) {
        if (isOpenDamage(std::current_exception())) {
            throw ChatStoreBroken();
        }
        throw;
    }
    opened.rebuilt = true;
    opened.salvaged = static_cast<int>(rows.messages.size());
    qCDebug(lcStore) << "chat store rebuilt with" << opened.salvaged << "unsent messages";
    return opened;
}

}  // namespace orbelin::chats
