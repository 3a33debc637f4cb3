#pragma once

#include "features/chats/data/store/async_chat_store.h"
#include "features/chats/data/store/chat_db_slot.h"
#include "features/chats/data/store/chat_store.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace orbelin::core::db {
class DatabaseFactory;
}

namespace orbelin::chats {

// The SQLite factory and the databases folder of this installation. One per process, made
// by the desktop start-up; making the factory initialises the SQLite library.
struct ChatDatabaseFactory {
    std::shared_ptr<core::db::DatabaseFactory> factory;
    // The databases folder, created with missing parents on every call; throws
    // ChatStoreError when it cannot be created.
    std::function<QString()> databasesDir;

    // `<appSupportDir>/databases`.
    static ChatDatabaseFactory forSupportDir(const QString& appSupportDir);
};

// A function returning a folder path (creating it when it is missing); may throw.
using FolderFn = std::function<QString()>;

// "^chat_\d+\.db$": an account's database file name.
const QRegularExpression& chatDbFilePattern();
// Every file of an account's store, the account's database file name captured:
// "chat_<digits>.db", its set-aside copies (".v<version>.aside" of another schema version,
// ".damaged"), a rebuild's new store (".rebuild", ".rebuilt"), and the -wal, -shm and
// -journal companions of each.
const QRegularExpression& chatStoreFilePattern();
QString chatDbFileName(qint64 userId);  // "chat_<userId>.db"

// Deletes, through the factory, every file of an account's store (chatStoreFilePattern) in
// `folder` whose account's file name differs from `keep`. Without `keep` every account's
// files go.
void deleteOtherChatDatabases(const ChatDatabaseFactory& factory, const QString& folder,
                              const std::optional<QString>& keep);

// The store of an account: outbox folder (none when it cannot be had), other accounts'
// files deleted, then `chat_<userId>.db` opened (rebuilt once when it is damaged).
std::shared_ptr<ChatStore> openChatStore(const ChatDatabaseFactory& factory,
                                         const FolderFn& outboxDir, qint64 userId);
// The same, chained after the slot's pending step.
QCoro::Task<std::shared_ptr<ChatStore>> openChatStore(ChatDbSlot& slot, ChatDatabaseFactory factory,
                                                      FolderFn outboxDir, qint64 userId);
// The same on a store thread of its own, chained after the slot's pending step. The outbox
// folder is asked for here; the databases folder, the deletions and the open run on the
// store thread.
QCoro::Task<std::shared_ptr<AsyncChatStore>> openAsyncChatStore(ChatDbSlot& slot,
                                                                ChatDatabaseFactory factory,
                                                                FolderFn outboxDir, qint64 userId);
// Closes the store once the calls made before ended, chained after the slot's pending step
// and made the new one, so the next open or wipe waits for the file to be closed.
QCoro::Task<void> closeChatStore(ChatDbSlot& slot, std::shared_ptr<AsyncChatStore> store);

// The local chat data of every account after sign-out: every chat database, then the
// outbox folder, then the chat-files folder. A failing step ends the wipe quietly
// (false); the folders are only deleted when they exist.
struct ChatDataFolders {
    std::function<std::optional<QString>()> outboxDir;     // the path, none when unknown
    std::function<std::optional<QString>()> chatFilesDir;  // the path, none when unknown
};
bool wipeLocalChatData(const ChatDatabaseFactory& factory, const ChatDataFolders& folders);
// The same, chained after the slot's pending step and made the new pending step.
QCoro::Task<void> wipeLocalChatData(ChatDbSlot& slot, ChatDatabaseFactory factory,
                                    ChatDataFolders folders);

}  // namespace orbelin::chats
