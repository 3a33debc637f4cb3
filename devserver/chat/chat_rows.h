#pragma once

#include "devserver/chat/chat_state.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <vector>

namespace orbelin::devserver {

class Database;

// The chat state's rows in SQLite. ChatState keeps its records in memory for its indexes
// and writes each change here as it makes it; a new ChatState on the same database reads
// everything back. Nested values (pins, reactions, votes, media items...) are JSON texts.
class ChatRows {
public:
    explicit ChatRows(Database& db) : db_(db) {}

    // Every room with its members and messages, and every upload.
    void forgetChats();
    // The room's own row with its pins (not its members or messages).
    void saveRoom(const ChatRoomRecord& room);
    // Only the main timeline's last seq, the one room column a new message changes.
    void saveLastSeq(const ChatRoomRecord& room);
    // `position` keeps the member order of the room.
    void saveMember(qint64 roomId, int position, const ChatMemberRecord& member);
    // `position` is the message's index in the room's creation order.
    void saveMessage(const ChatMessageRecord& message, int position);
    // Everything but the bytes.
    void saveMedia(const ChatMediaRecord& media);
    void saveMediaBytes(const QString& mediaId, const QByteArray& bytes);
    QByteArray mediaBytes(const QString& mediaId) const;
    void saveLastSeen(qint64 userId, const QString& at);

    // Rooms by id with their members and messages in stored order.
    std::vector<ChatRoomRecord> loadRooms() const;
    std::vector<ChatMediaRecord> loadMedia() const;
    QHash<qint64, QString> loadLastSeen() const;

private:
    Database& db_;
};

}  // namespace orbelin::devserver
