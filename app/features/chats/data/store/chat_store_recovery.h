#pragma once

#include "features/chats/data/codec/row.h"
#include "features/chats/data/store/store_error.h"

#include <QtCore/QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::core::db {
class DatabaseFactory;
}

namespace orbelin::chats {

class ChatStore;

// A damaged file: the library's corruption errors.
bool isStoreDamage(const std::exception_ptr& error);

// What could still be read of a damaged file: its unsent messages (pending and failed) as
// stored, and the rows of their rooms.
struct SalvagedRows {
    std::vector<Row> messages;
    std::vector<Row> rooms;
};

// Reads the file at `path` as far as it reads: the messages table row by row in rowid order,
// past pages that do not read; a row that does not read, or does not make a message, is
// left out. `outboxDirPath` resolves attachment paths for that check. Never throws.
SalvagedRows salvageUnsentRows(const QString& path, const std::optional<QString>& outboxDirPath);

// The steps of a rebuild, in their order; a test stops a process at each.
enum class RebuildStep {
    salvaged,      // rows read, nothing written yet
    built,         // the new store complete under its temporary name
    damagedAside,  // the damaged file and its log moved aside
    swapped,       // the new store in place
};
using RebuildStepHook = std::function<void(RebuildStep)>;

// Replaces the damaged store at `path` (closed) by a new one holding `rows`. The new store is
// written and synced as "<path>.rebuild", renamed "<path>.rebuilt" once complete; then the
// damaged file goes aside as "<path>.damaged" (with its -wal, -shm, -journal; an older aside
// copy is replaced) and the new one takes its name. A crash at any point leaves the old file
// or the new store to open: finishInterruptedRebuild() completes a rebuild that was cut short.
// Throws (ChatStoreError, core::db::DbError) when a step fails.
void rebuildChatStore(core::db::DatabaseFactory& factory, const QString& path,
                      const std::optional<QString>& outboxDirPath, qint64 myUserId,
                      const SalvagedRows& rows, const RebuildStepHook& atStep = {});

// Before an open: a complete new store left by a rebuild is put in place (the file it
// replaces set aside first; true), a partial one deleted. Throws ChatStoreError.
bool finishInterruptedRebuild(const QString& path);

// The aside name of a damaged file.
QString damagedAsidePath(const QString& path);

// The store at `path` opened as ChatStore::open does, a damaged file (or one an upgrade step
// fails on) rebuilt once and opened again (`rebuilt` also when a rebuild cut short by a crash was
// finished here). Throws what the open threw for any other failure, ChatStoreBroken when the
// rebuilt store fails too.
struct OpenedChatStore {
    std::shared_ptr<ChatStore> store;
    bool rebuilt = false;
    int salvaged = 0;  // unsent messages put back
};
OpenedChatStore openRebuildingChatStore(core::db::DatabaseFactory& factory, const QString& path,
                                        const std::optional<QString>& outboxDirPath,
                                        qint64 myUserId, const RebuildStepHook& atStep = {});

}  // namespace orbelin::chats
