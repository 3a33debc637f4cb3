/*
 * Finds, opens, closes and wipes the per-account chat database files kept in one databases folder.
 * An open first resolves the outbox folder, then deletes the files of other accounts, and only
 * then opens the account's own file. Deletion relies on one file-name pattern that ties companions
 * and set-aside copies to their account. The overloads taking a slot wrap this work in a step and
 * hand it to the slot's queue, so a close queued before an open or wipe finishes first; the plain
 * overloads do no queuing themselves.
 */
#include "features/chats/data/store/chat_database_factory.h"

#include "core/base/error_type.h"
#include "core/base/log.h"
#include "core/db/database_factory.h"
#include "features/chats/data/store/chat_store_recovery.h"
#include "features/chats/data/store/store_error.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace orbelin::chats {

ChatDatabaseFactory ChatDatabaseFactory::forSupportDir(const QString& appSupportDir) {
    ChatDatabaseFactory made;
    made.factory = std::make_shared<core::db::DatabaseFactory>();
    // The path is captured by value because the function outlives this call. Copies of the struct
    // share one database factory through the shared pointer.
    made.databasesDir = [appSupportDir]() {
        const QString folder = QDir(appSupportDir).filePath(QStringLiteral("databases"));
        // mkpath also returns true when the folder already exists, so repeated calls are harmless.
        if (!QDir().mkpath(folder)) {
            throw ChatStoreError("the databases folder could not be created");
        }
        return folder;
    };
    return made;
}

const QRegularExpression& chatDbFilePattern() {
    static const QRegularExpression pattern(QStringLiteral("^chat_\\d+\\.db$"));
    return pattern;
}

// Capture 1 is the account's main file name whatever follows it: "chat_42.db.v14.aside-wal" yields
// "chat_42.db". The optional minus accepts a negative schema version in a set-aside name.
const QRegularExpression& chatStoreFilePattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^(chat_\\d+\\.db)(?:\\.(?:v-?\\d+\\.aside|damaged|rebuild|rebuilt))?(?:-"
                       "wal|-shm|-journal)?$"));
    return pattern;
}

// The id must not be negative: both patterns accept digits only, so "chat_-5.db" would never be
// matched for deletion.
QString chatDbFileName(qint64 userId) {
    return QStringLiteral("chat_%1.db").arg(userId);
}

void deleteOtherChatDatabases(const ChatDatabaseFactory& factory, const QString& folder,
                              const std::optional<QString>& keep) {
    const QDir dir(folder);
    if (!dir.exists()) {
        return;
    }
    // Not filtered by type: whatever carries such a name goes.
    const QStringList entries = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : entries) {
        const auto owned = chatStoreFilePattern().match(name);
        // Compares the captured main name, not the entry's own. With keep "chat_7.db",
        // "chat_7.db.damaged" stays while "chat_8.db-wal" goes.
        if (!owned.hasMatch() || (keep && owned.captured(1) == *keep)) {
            continue;
        }
        // A companion may have gone with its file already; a missing file is no error.
        factory.factory->deleteDatabase(dir.filePath(name));
    }
}

namespace {

// A slot step held as a std::function: a lambda of a function here has no linkage, and
// g++ warns when the queue's coroutine frame (a header's) holds one.
template <typename T>
using SlotStep = std::function<QCoro::Task<T>()>;

// A missing outbox does not stop the store from opening; the store then names no outbox files for
// deletion. An unset function ends here too, since calling it throws bad_function_call.
std::optional<QString> outboxFolder(const FolderFn& outboxDir) {
    try {
        return outboxDir();
    } catch (const std::exception& e) {
        core::logFailure(lcStore, QStringLiteral("chat outbox directory not found"), e);
        return std::nullopt;
    }
}

// The account's file in the databases folder, the other accounts' files deleted.
QString prepareChatDatabase(const ChatDatabaseFactory& factory, qint64 userId) {
    const QString folder = factory.databasesDir();
    const QString name = chatDbFileName(userId);
    // Runs before the path is returned, so an exception here prevents the open.
    deleteOtherChatDatabases(factory, folder, name);
    return QDir(folder).filePath(name);
}

}  // namespace

std::shared_ptr<ChatStore> openChatStore(const ChatDatabaseFactory& factory,
                                         const FolderFn& outboxDir, qint64 userId) {
    const std::optional<QString> outbox = outboxFolder(outboxDir);
    return openRebuildingChatStore(*factory.factory, prepareChatDatabase(factory, userId), outbox,
                                   userId)
        .store;
}

QCoro::Task<std::shared_ptr<ChatStore>> openChatStore(ChatDbSlot& slot, ChatDatabaseFactory factory,
                                                      FolderFn outboxDir, qint64 userId) {
    return slot.run(SlotStep<std::shared_ptr<ChatStore>>(
        [factory = std::move(factory), outboxDir = std::move(outboxDir),
         userId]() -> QCoro::Task<std::shared_ptr<ChatStore>> {
            // There is no co_await in the body, so the whole open runs in one go once the step
            // starts.
            co_return openChatStore(factory, outboxDir, userId);
        }));
}

QCoro::Task<std::shared_ptr<AsyncChatStore>> openAsyncChatStore(ChatDbSlot& slot,
                                                                ChatDatabaseFactory factory,
                                                                FolderFn outboxDir, qint64 userId) {
    return slot.run(SlotStep<std::shared_ptr<AsyncChatStore>>(
        [factory = std::move(factory), outboxDir = std::move(outboxDir), userId]() {
            std::optional<QString> outbox = outboxFolder(outboxDir);
            // Copies the factory so that the callback does not depend on the lifetime of this
            // step's closure.
            auto prepare = [factory, userId] {
                return prepareChatDatabase(factory, userId);
            };
            return AsyncChatStore::open(factory.factory, std::move(prepare), std::move(outbox),
                                        userId);
        }));
}

QCoro::Task<void> closeChatStore(ChatDbSlot& slot, std::shared_ptr<AsyncChatStore> store) {
    // The closure shares ownership, keeping the store alive while the step is held. The store must
    // not be null.
    return slot.run(SlotStep<void>([store = std::move(store)]() { return store->close(); }));
}

namespace {

void removeFolder(const std::optional<QString>& path) {
    // The empty check matters: QDir treats an empty path as the current directory, which would
    // then be removed.
    if (!path || path->isEmpty() || !QFileInfo::exists(*path)) {
        return;
    }
    // On failure, part of the content may already be gone.
    if (!QDir(*path).removeRecursively()) {
        throw ChatStoreError("a chat folder was not deleted");
    }
}

}  // namespace

bool wipeLocalChatData(const ChatDatabaseFactory& factory, const ChatDataFolders& folders) {
    try {
        // Asking for the folder creates it when missing, so an empty one remains after a wipe.
        deleteOtherChatDatabases(factory, factory.databasesDir(), std::nullopt);
        // An unset function counts as an unknown path and skips the folder.
        removeFolder(folders.outboxDir ? folders.outboxDir() : std::nullopt);
        removeFolder(folders.chatFilesDir ? folders.chatFilesDir() : std::nullopt);
        return true;
    } catch (const std::exception& e) {
        core::logFailure(lcStore, QStringLiteral("local chat data not wiped"), e);
        return false;
    }
}

QCoro::Task<void> wipeLocalChatData(ChatDbSlot& slot, ChatDatabaseFactory factory,
                                    ChatDataFolders folders) {
    return slot.run(SlotStep<void>(
        [factory = std::move(factory), folders = std::move(folders)]() -> QCoro::Task<void> {
            // The result is dropped, so the task completes normally even after a failed wipe,
            // which shows only in the log.
            wipeLocalChatData(factory, folders);
            co_return;
        }));
}

}  // namespace orbelin::chats
