#include "features/chats/data/store/chat_store.h"

#include "core/base/log.h"
#include "core/db/database.h"
#include "core/db/database_factory.h"
#include "core/db/transaction.h"
#include "features/chats/data/store/chat_schema.h"
#include "features/chats/data/store/chat_store_binders.h"
#include "features/chats/data/store/room_list_cache.h"
#include "features/chats/data/store/store_error.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace orbelin::chats {

using core::db::Database;
using core::db::Durability;
using core::db::Transaction;

namespace store {

void bindAll(core::db::Statement& statement, const std::vector<RowValue>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        bindValue(statement, static_cast<int>(i) + 1, args[i]);
    }
}

}  // namespace store

namespace {

core::db::DatabaseOptions storeOptions() {
    core::db::DatabaseOptions options;
    options.writeAheadLog = true;
    options.durability = Durability::normal;
    options.cacheSizeKiB = 16 * 1024;
    // Merged pages dirty index pages all over the file (random client ids, the thread
    // index): checkpoints (each with a sync) come after 32 MiB of log instead of 4. No
    // memory map: a page fault on it makes the kernel read ahead around the page, so the
    // first room list or page of a file not in the page cache read megabytes for each
    // scattered page (ten times slower cold); merges showed no difference.
    options.walAutoCheckpointPages = 8192;
    return options;
}

// Moves a file this version cannot read out of the way, with its companions, under a
// name that tells its version; the account's next wipe removes it.
void setAside(const QString& path, int version) {
    const QString aside = path + QStringLiteral(".v%1.aside").arg(version);
    for (const QString& suffix :
         {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal"), QString()}) {
        if (!QFileInfo::exists(path + suffix)) {
            continue;
        }
        QFile::remove(aside + suffix);
        if (!QFile::rename(path + suffix, aside + suffix)) {
            throw ChatStoreError("a chat database of another version was not set aside");
        }
    }
}

enum class Prepared { current, newer };

// Brings the file to this schema version. Steps run in their own transactions, so a failed
// step leaves the file at the last version that finished.
Prepared prepareSchema(Database& db) {
    const int version = db.userVersion();
    if (version == ChatSchema::version) {
        return Prepared::current;
    }
    if (version == 0) {
        Transaction transaction(db, Durability::normal, Transaction::Mode::exclusive);
        if (db.userVersion() == 0) {
            ChatSchema::create(db);
            db.setUserVersion(ChatSchema::version);
        }
        transaction.commit();
        return Prepared::current;
    }
    if (version > 0 && version < ChatSchema::version) {
        ChatSchema::upgrade(db, version, ChatSchema::version);
        return Prepared::current;
    }
    return Prepared::newer;
}

}  // namespace

std::shared_ptr<ChatStore> ChatStore::open(core::db::DatabaseFactory& factory, const QString& path,
                                           std::optional<QString> outboxDirPath, qint64 myUserId) {
    std::shared_ptr<Database> db = factory.open(path, storeOptions());
    try {
        if (prepareSchema(*db) == Prepared::newer) {
            const int version = db->userVersion();
            if (ChatSchema::isReadable(*db)) {
                // Kept as it is: its version is never written back.
                qCDebug(lcStore) << "chat store of schema version" << version << "opened as it is";
            } else {
                qCDebug(lcStore) << "chat store of schema version" << version
                                 << "is unreadable here and was set aside";
                db->close();
                db.reset();
                setAside(path, version);
                db = factory.open(path, storeOptions());
                if (prepareSchema(*db) != Prepared::current) {
                    throw ChatStoreError("a new chat database is not empty");
                }
            }
        }
        if (db->userVersion() == ChatSchema::version) {
            ChatSchema::ensureQueryIndexes(*db);
        }
    } catch (...) {
        if (db) {
            db->close();
        }
        throw;
    }
    auto changes = store::RoomChanges::watch(*db);
    return std::shared_ptr<ChatStore>(
        new ChatStore(std::move(db), std::move(outboxDirPath), myUserId, std::move(changes), true));
}

std::shared_ptr<ChatStore> ChatStore::openReader(core::db::DatabaseFactory& factory) const {
    core::db::DatabaseOptions options = storeOptions();
    options.create = false;
    options.readOnly = true;
    options.walAutoCheckpointPages = 0;
    std::shared_ptr<Database> db = factory.openSeparate(db_->path(), options);
    return std::shared_ptr<ChatStore>(
        new ChatStore(std::move(db), paths_.outboxDir(), myUserId_, roomList_->changes, false));
}

ChatStore::ChatStore(std::shared_ptr<Database> db, std::optional<QString> outboxDirPath,
                     qint64 myUserId, std::shared_ptr<store::RoomChanges> changes, bool watching)
    : db_(std::move(db))
    , paths_(std::move(outboxDirPath))
    , myUserId_(myUserId)
    , binders_(std::make_unique<Binders>())
    , roomList_(std::make_unique<RoomListCache>()) {
    roomList_->changes = changes;
    if (watching) {
        watched_ = std::move(changes);
    }
}

ChatStore::~ChatStore() {
    close();
}

void ChatStore::close() {
    if (watched_) {
        watched_->detach();
    }
    if (db_) {
        db_->close();
    }
}

std::optional<QString> ChatStore::outboxFileToDelete(const QString& path) const {
    const std::optional<QString>& outbox = paths_.outboxDir();
    if (!outbox || path.isEmpty()) {
        return std::nullopt;
    }
    const QString resolved = QDir::fromNativeSeparators(paths_.resolve(path));
    if (resolved.split(u'/').contains(QStringLiteral(".."))) {
        return std::nullopt;
    }
    const QString folder = QFileInfo(*outbox).canonicalFilePath();
    const QString file = QFileInfo(resolved).canonicalFilePath();  // empty when missing
    if (folder.isEmpty() || file.isEmpty() || !file.startsWith(folder + u'/')) {
        return std::nullopt;
    }
    return file;
}

QStringList ChatStore::outboxFilesOf(const ChatMessage& message) const {
    QStringList files;
    for (const PendingUpload& upload : message.uploads) {
        if (auto file = outboxFileToDelete(upload.attachment.path)) {
            files.push_back(*file);
        }
        if (upload.attachment.thumbPath) {
            if (auto thumb = outboxFileToDelete(*upload.attachment.thumbPath)) {
                files.push_back(*thumb);
            }
        }
    }
    return files;
}

}  // namespace orbelin::chats

namespace orbelin::chats::store {

namespace {

void checkColumn(std::string_view column, Table table) {
    const auto& known =
        table == Table::rooms ? ChatSchema::roomColumns() : ChatSchema::messageColumns();
    for (const std::string_view name : known) {
        if (name == column) {
            return;
        }
    }
    throw std::logic_error("unknown column in a row: " + std::string(column));
}

template <typename Piece>
std::string joined(const RowFields& fields, Table table, Piece piece) {
    std::string out;
    for (const RowField& field : fields) {
        checkColumn(field.column, table);
        if (!out.empty()) {
            out += ", ";
        }
        piece(out, field.column);
    }
    return out;
}

}  // namespace

std::string columnList(const RowFields& fields, Table table) {
    return joined(fields, table, [](std::string& out, std::string_view c) { out += c; });
}

std::string parameterList(const RowFields& fields, Table table) {
    return joined(fields, table, [](std::string& out, std::string_view c) {
        out += ':';
        out += c;
    });
}

std::string assignmentList(const RowFields& fields, Table table) {
    return joined(fields, table, [](std::string& out, std::string_view c) {
        out += c;
        out += " = :";
        out += c;
    });
}

}  // namespace orbelin::chats::store
