#pragma once

#include "core/base/timestamp.h"
#include "features/chats/data/codec/attachment_paths.h"
#include "features/chats/data/codec/row.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/store/room_list_patch.h"
#include "features/chats/data/store/window_rows.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orbelin::core::db {
class Database;
class DatabaseFactory;
}  // namespace orbelin::core::db

namespace orbelin::chats {

namespace store {
class RoomChanges;
struct FoundRow;
}  // namespace store

// What the expiry sweep changed.
struct ExpirySweepResult {
    std::set<qint64> touchedRoomIds;
    QStringList purgedMediaIds;

    bool isEmpty() const { return touchedRoomIds.empty(); }
};

// A message named by its room and server id.
struct MessageKey {
    qint64 roomId = 0;
    QString messageId;

    friend bool operator==(const MessageKey&, const MessageKey&) = default;
};

// The synchronisation's delta cursors of a room; each names one fixed column.
enum class RoomCursor { lastEdited, lastReaction, lastHidden, lastThread };

// Data access over the open chat database of one account. Synchronous: the chat engine
// calls it on its serial queue. Operations of more than one statement run in one
// transaction (a savepoint when the caller holds one); failures are core::db::DbError or
// RowFormatError and leave none of the operation's changes behind. Writes of what the user
// wrote (outbox rows, edits, drafts) commit with full durability.
class ChatStore {
public:
    // Opens (creating or upgrading) the database at `path`. `myUserId` is the signed-in
    // account: only its own unsent rows are confirmed by client id. Throws on any failure,
    // with the file closed.
    static std::shared_ptr<ChatStore> open(core::db::DatabaseFactory& factory, const QString& path,
                                           std::optional<QString> outboxDirPath, qint64 myUserId);

    // A second, read-only connection to the same file, for queries on a thread of their
    // own: a WAL reader sees the last commit and never waits for the writer. Its write
    // operations fail.
    std::shared_ptr<ChatStore> openReader(core::db::DatabaseFactory& factory) const;

    ~ChatStore();
    ChatStore(const ChatStore&) = delete;
    ChatStore& operator=(const ChatStore&) = delete;

    core::db::Database& database() { return *db_; }
    const std::optional<QString>& outboxDirPath() const { return paths_.outboxDir(); }
    const AttachmentPaths& attachmentPaths() const { return paths_; }
    qint64 myUserId() const { return myUserId_; }
    void close();

    QString relativeAttachmentPath(const QString& path) const { return paths_.relative(path); }
    QString resolveAttachmentPath(const QString& path) const { return paths_.resolve(path); }
    // The canonical path of an existing file inside the outbox folder, or none: a path
    // with "..", outside the folder (also through a link) or without an outbox folder is
    // never handed out for deletion.
    std::optional<QString> outboxFileToDelete(const QString& path) const;
    // The attachment and thumbnail files of an unsent message that may be deleted.
    QStringList outboxFilesOf(const ChatMessage& message) const;

    // Merging server data.
    void upsertRoom(const ChatRoom& room);
    void upsertMessages(qint64 roomId, const std::vector<ChatMessage>& messages);
    void writeExpiryRows(qint64 roomId, const std::vector<ChatMessage>& messages);
    QStringList purgeMessage(qint64 roomId, const QString& messageId);  // media ids to forget
    QStringList purgeMessageTx(qint64 roomId, const QString& messageId);
    void recomputeLastMessage(qint64 roomId);
    ExpirySweepResult sweepExpired(core::Timestamp now);

    // Hides: messages.hidden 0 visible, 1 hidden and confirmed, 2 hidden here, pending.
    void hideMessage(qint64 roomId, const QString& messageId, bool confirmed);
    bool confirmPendingHide(qint64 roomId, const QString& messageId);
    bool unhideLocal(qint64 roomId, const QString& messageId);  // true when it was confirmed
    void unhideMessage(qint64 roomId, const QString& messageId);

    // Peers of direct chats.
    void setPeerPresence(qint64 userId, bool online, std::optional<core::Timestamp> lastSeenAt);
    void setBlockedForPeer(qint64 userId, std::optional<BlockedBy> blockedBy);

    // Rewrites of stored content.
    void updateReplyQuotes(qint64 roomId, const QString& messageId, const QString& newText);
    void updateLinkPreview(qint64 roomId, const QString& messageId,
                           const std::optional<LinkPreview>& preview);
    void replaceMessageMedia(qint64 roomId, const QString& messageId,
                             const std::vector<MediaItem>& items);

    // Queries.
    std::vector<ChatRoom> listRooms();
    // The list's changes since `since` (whole when they cannot be told).
    RoomListPatch listRoomChanges(const RoomListCursor& since);
    std::optional<ChatRoom> roomById(qint64 roomId);
    std::optional<ChatMessage> messageById(qint64 roomId, const QString& messageId);
    std::map<QString, ChatMessage> visibleMessagesByIds(qint64 roomId, const QStringList& ids);
    std::vector<ChatMessage> recentMessages(qint64 roomId, int limit);
    // What a window of recentMessages needs to follow changes of the rows named (client ids):
    // the room's record, the rows among them that are sent and in the timeline, and every
    // unsent row of the timeline in the window's order.
    WindowRows windowRows(qint64 roomId, const QStringList& clientIds);
    std::vector<ChatMessage> threadMessages(qint64 roomId, const QString& rootId, int limit);
    std::optional<qint64> maxSeq(qint64 roomId,
                                 const std::optional<QString>& rootId = std::nullopt);
    std::optional<qint64> minSeq(qint64 roomId,
                                 const std::optional<QString>& rootId = std::nullopt);
    std::optional<core::Timestamp> earliestExpiry();
    std::vector<ChatMessage> pendingOutgoing();
    // The first message of pendingOutgoing()'s order that `accept` takes; the rows after it
    // are not read (the outbox pump needs one, with many queued).
    std::optional<ChatMessage> firstPendingOutgoing(
        const std::function<bool(const ChatMessage&)>& accept);
    std::vector<ChatMessage> pendingEdits();
    std::vector<ChatMessage> unsentWithMedia();
    std::vector<MessageKey> pendingLocalHides();
    std::optional<qint64> roomIdOfPending(const QString& clientId);
    std::optional<ChatMessage> unsentByClientId(const QString& clientId);
    std::optional<ChatMessage> messageWithPendingEdit(const QString& editClientId);
    bool isRoomHidden(qint64 roomId);
    std::optional<QString> draftText(qint64 roomId);
    // Raw rows of the rooms the chat backup exports, by id.
    std::vector<Row> backupRooms();

    // Unsent messages (the outbox).
    void insertOutgoing(const std::vector<ChatMessage>& messages);
    void setPendingUpload(const QString& clientId, int index, const PendingUpload& upload);
    void markMessageFailed(const QString& clientId, bool resetUploads = false);
    void resetFailedToPending(const QString& clientId);
    std::optional<ChatMessage> deleteUnsent(const QString& clientId);
    void deletePendingByClientId(const QString& clientId);
    void deletePendingInRoom(qint64 roomId);
    void deletePendingForwards(const std::optional<MessageRef>& source);
    bool setPendingEdit(qint64 roomId, const QString& messageId, const PendingEdit& edit);
    void clearPendingEdit(const QString& editClientId);

    // Single-column updates.
    void setPollResults(qint64 roomId, const QString& messageId,
                        const std::optional<PollResults>& results);
    void setReactions(qint64 roomId, const QString& messageId,
                      const std::vector<ReactionCount>& reactions);
    void setThreadInfo(qint64 roomId, const QString& messageId,
                       const std::optional<ThreadInfo>& thread);
    void setMutedUntil(qint64 roomId, const std::optional<QString>& mutedUntil);
    void saveRoomPrefs(qint64 roomId, const ChatPrefs& prefs, bool withMute = true);
    void advanceMyReadSeq(qint64 roomId, qint64 seq);
    void advancePeerReadSeq(qint64 roomId, qint64 seq);
    void clearAllMarkedUnread();
    void markBlockedByThem(qint64 roomId);
    void clearBlockedByThem(qint64 roomId);
    void saveDraft(qint64 roomId, const std::optional<QString>& draftJson);
    void setLastDeletedAt(qint64 roomId, const QString& cursor);
    void setRoomCursor(qint64 roomId, RoomCursor column, const QString& cursor);
    void hideRoom(qint64 roomId);
    // A room the server no longer knows: its sent messages dropped and its unread mark
    // cleared as for a room one has left, but its unsent messages stay, failed, and keep the
    // room listed until they are deleted (hidden once none is left). Returns the client ids
    // of the messages failed here.
    QStringList forgetRoom(qint64 roomId);

private:
    // `changes`: the writer's account of the rows it writes, which this store's room list
    // follows; a writer made it on its own connection (`watching`), a reader shares it.
    ChatStore(std::shared_ptr<core::db::Database> db, std::optional<QString> outboxDirPath,
              qint64 myUserId, std::shared_ptr<store::RoomChanges> changes, bool watching);

    struct Binders;
    std::vector<ChatMessage> messagesOf(std::string_view sql, const std::vector<RowValue>& args);
    // `selectSql` + " IN (?, ...)" over `values` in chunks far below SQLite's limit of
    // bound parameters, after `args`.
    std::vector<ChatMessage> messagesWithValuesIn(std::string_view selectSql,
                                                  const std::vector<RowValue>& args,
                                                  const QStringList& values);
    std::optional<ChatMessage> firstMessageOf(std::string_view sql,
                                              const std::vector<RowValue>& args);
    std::vector<ChatMessage> timeline(std::string_view sentSql, std::string_view unsentSql,
                                      const std::vector<RowValue>& args, int limit);
    std::optional<qint64> seqBound(bool max, qint64 roomId, const std::optional<QString>& rootId);
    enum class Merged { skipped, inserted, updated };
    Merged applyServerMessage(const ChatMessage& message, const RowFields& fields, bool mayBeStored,
                              QString* storedClientId);
    void findServerRows(const ChatMessage& message, bool echo);
    QHash<QString, std::vector<store::FoundRow>> storedRowsOf(
        qint64 roomId, const std::vector<ChatMessage>& messages);
    bool takeFoundRows(const ChatMessage& message, const std::vector<store::FoundRow>& found,
                       const std::unordered_set<std::int64_t>& written);
    void writeRoomAfterMerge(qint64 roomId, std::optional<std::int64_t> lastSeq,
                             std::int64_t myLastRead,
                             const std::optional<std::pair<RowValue, RowValue>>& preview);
    void writeExpiryRow(qint64 roomId, const QString& clientId, std::int64_t expiresAt);
    // Brings the kept room list up to the rows stored now.
    void refreshRoomList();

    std::shared_ptr<core::db::Database> db_;
    AttachmentPaths paths_;
    qint64 myUserId_;
    std::unique_ptr<Binders> binders_;
    struct RoomListCache;
    std::unique_ptr<RoomListCache> roomList_;
    std::shared_ptr<store::RoomChanges> watched_;  // the writer's own, detached at close
};

}  // namespace orbelin::chats
