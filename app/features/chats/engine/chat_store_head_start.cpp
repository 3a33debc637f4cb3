/*
 * Opens the cached account's chat store and reads its room list ahead of the engine, as two shared
 * futures, the list waiting on the store. The provider finds the account and builds the object,
 * whose constructor starts both tasks; after that take() hands them to the caller or drop() queues
 * a close. Both empty started_, so whichever comes first decides who is responsible for the store.
 */
#include "features/chats/engine/chat_store_head_start.h"

#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/keep_alive.h"
#include "features/auth/auth_providers.h"
#include "features/chats/data/store/chat_store_providers.h"
#include "platform/platform_providers.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace orbelin::chats {

namespace {

// The room list as the engine's first reload reads it: sweep, earliest expiry, list, in one
// store call behind the open.
QCoro::Task<RoomListRead> readFirstList(core::SharedFuture<ChatStorePtr> store,
                                        std::shared_ptr<core::Clock> clock) {
    co_await store.settled();
    const ChatStorePtr opened = store.result();  // the open's error, if it failed
    // Read after the open, so a slow open does not leave the sweep with an old time.
    const core::Timestamp now = clock->now();
    auto read = opened->write([now](ChatStore& s) { return RoomListRead::of(s, now); });
    ChatWritten<RoomListRead> done = co_await std::move(read);
    RoomListRead list = std::move(done.value);
    co_return list;
}

// Closes the store once it is open, as the next step of the slot.
QCoro::Task<void> closeWhenOpen(ChatDbSlot& slot, core::SharedFuture<ChatStorePtr> store) {
    // The wait for the open is part of the step, so the step ends only after the close.
    std::function<QCoro::Task<void>()> step = [store]() -> QCoro::Task<void> {
        co_await store.settled();
        ChatStorePtr opened;
        try {
            opened = store.result();
        } catch (const std::exception&) {
            co_return;  // never opened: nothing to close
        }
        auto closing = opened->close();
        co_await std::move(closing);
    };
    auto run = slot.run(std::move(step));
    co_await std::move(run);
}

bool storeFileExists(const ChatDatabaseFactory& factory, qint64 userId) {
    // A databasesDir() that throws counts as no file; that costs only the early start.
    try {
        return QFileInfo::exists(QDir(factory.databasesDir()).filePath(chatDbFileName(userId)));
    } catch (const std::exception& error) {
        core::logFailure(lcChats, QStringLiteral("chat store not opened early"), error);
        return false;
    }
}

}  // namespace

ChatStoreHeadStart::ChatStoreHeadStart(ChatDbSlot& slot, const ChatDatabaseFactory& factory,
                                       FolderFn outboxDir, std::optional<qint64> userId,
                                       std::shared_ptr<core::Clock> clock)
    : slot_(slot), userId_(userId) {
    if (!userId_ || !storeFileExists(factory, *userId_)) {
        return;
    }
    Started started;
    // Both tasks share one open: the list task gets a copy of the store's future.
    started.store = core::SharedFuture<ChatStorePtr>::fromTask(
        openAsyncChatStore(slot_, factory, std::move(outboxDir), *userId_));
    started.firstList =
        core::SharedFuture<RoomListRead>::fromTask(readFirstList(started.store, std::move(clock)));
    started_ = std::move(started);
}

ChatStoreHeadStart::~ChatStoreHeadStart() = default;

std::optional<ChatStoreHeadStart::Started> ChatStoreHeadStart::take(qint64 userId) {
    // After a successful take started_ is empty, so a second call returns nothing and a later
    // drop() leaves the taken store open.
    if (!started_ || userId != userId_) {
        drop();
        return std::nullopt;
    }
    return std::exchange(started_, std::nullopt);
}

void ChatStoreHeadStart::drop() {
    if (!started_) {
        return;
    }
    // Copied out before the reset, because the closing task still needs the future after drop()
    // has returned.
    const core::SharedFuture<ChatStorePtr> store = started_->store;
    started_.reset();
    (void)core::SharedFuture<void>::fromTask(closeWhenOpen(slot_, store));
}

// Gives null without a database factory, but an object that has not started when there is no
// cached account or no file; callers have to allow for both.
const core::Provider<ChatStoreHeadStart> chatStoreHeadStartProvider{
    "chatStoreHeadStart", [](core::Ref& ref) -> std::shared_ptr<ChatStoreHeadStart> {
        std::shared_ptr<ChatDatabaseFactory> factory;
        try {
            factory = ref.read(databaseFactoryProvider);
        } catch (const std::exception&) {
            return nullptr;  // no chat databases in this run
        }
        std::optional<qint64> userId;
        try {
            if (const std::optional<auth::Account> cached =
                    ref.read(auth::cachedAccountStoreProvider)->read()) {
                userId = cached->id;
            }
        } catch (const std::exception& error) {
            core::logFailure(lcChats, QStringLiteral("chat store not opened early"), error);
        }
        auto slot = ref.read(chatDbSlotProvider);
        const platform::DirectoryFunction outboxDir = *ref.read(platform::chatOutboxDirProvider);
        // The object holds the slot only by reference, so the returned pointer keeps the slot
        // alive with it.
        return core::keepingAlive(
            std::make_unique<ChatStoreHeadStart>(*slot, *factory, outboxDir, userId,
                                                 ref.read(core::clockProvider)),
            slot);
    }};

}  // namespace orbelin::chats
