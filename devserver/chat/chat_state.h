#pragma once

#include "devserver/chat/chat_blocks.h"
#include "devserver/http/reply.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace orbelin::devserver {

class ServerClock;
class UserStore;

// A refused chat action: the code goes into an error frame or an error answer.
class ChatRefusal : public std::runtime_error {
public:
    ChatRefusal(int status, const char* code)
        : std::runtime_error(code), status_(status), code_(code) {}
    int status() const { return status_; }
    const char* code() const { return code_; }

private:
    int status_;
    const char* code_;
};

struct ChatMemberRecord {
    qint64 userId = 0;
    QString role = QStringLiteral("MEMBER");
    bool left = false;
    qint64 lastReadSeq = 0;
    std::optional<QString> pinnedAt;
    std::optional<QString> archivedAt;
    bool markedUnread = false;
    std::optional<QString> mutedUntil;
    std::optional<QString> lastHiddenAt;
    std::map<QString, qint64> threadReadSeq;
};

struct ChatMessageRecord {
    QString id;
    qint64 roomId = 0;
    qint64 seq = 0;
    qint64 senderId = 0;
    QString clientId;
    QString kind = QStringLiteral("TEXT");
    std::optional<QString> text;
    Json media = Json::array();  // full media items
    std::optional<QString> replyToId;
    std::vector<qint64> mentions;
    bool mentionAll = false;
    bool forwarded = false;
    Json extra = Json::object();  // sticker, contact, location, preview, system
    bool deleted = false;
    std::optional<QString> deletedAt;
    QString createdAt;
    std::optional<QString> editedAt;
    std::map<qint64, QString> reactions;  // user -> emoji
    std::optional<QString> reactedAt;
    Json poll;  // null or {"question", "options", "multiple", "anonymous"}
    std::map<qint64, std::vector<int>> votes;
    bool pollClosed = false;
    std::optional<QString> threadRootId;
    // Thread summary of a root.
    qint64 replies = 0;
    std::optional<QString> lastReplyAt;
    std::vector<qint64> participants;
    std::optional<QString> threadChangedAt;
    std::set<qint64> followers;
    std::map<qint64, QString> hiddenBy;  // user -> hiddenAt
};

struct ChatPinRecord {
    QString messageId;
    qint64 seq = 0;
    qint64 pinnedBy = 0;
    QString pinnedAt;
};

struct ChatRoomRecord {
    qint64 id = 0;
    QString kind = QStringLiteral("DIRECT");
    std::optional<QString> name;
    QString description;
    std::vector<ChatMemberRecord> members;
    std::vector<ChatMessageRecord> messages;  // every message, in creation order
    std::vector<int> main;                    // indexes of main-timeline messages, by seq
    std::map<QString, std::vector<int>> threads;
    qint64 lastSeq = 0;
    std::optional<QString> lastDeletedAt;
    std::optional<QString> lastEditedAt;
    std::optional<QString> lastReactionAt;
    std::optional<QString> lastThreadAt;
    std::vector<ChatPinRecord> pins;
    QString whoCanPost = QStringLiteral("ALL");
    qint64 disappearAfter = 0;

    ChatMemberRecord* member(qint64 userId);
    const ChatMemberRecord* member(qint64 userId) const;
    bool isActiveMember(qint64 userId) const;
};

// One uploaded (or announced) media object.
struct ChatMediaRecord {
    QString id;
    qint64 ownerId = 0;
    Json meta;  // the create call's body
    QString uploadToken;
    // The headers the slot was signed with: each must arrive once with exactly this value,
    // and a Content-Type only when it is one of them.
    Json signedHeaders = Json::object();
    qint64 receivedBytes = -1;  // -1: nothing put yet
    QByteArray bytes;
    bool completed = false;
};

// The chat backend's state, in memory: rooms, members, messages with a sequence number per
// room and per thread, reactions, polls, pins, prefs, hides and media. Every change that
// others see is also returned for the caller to push as frames.
class ChatState {
public:
    ChatState(const ServerClock& clock, UserStore& users) : clock_(clock), users_(users) {}

    // Direct rooms are unique per pair; opening one again gives the same room.
    qint64 openDirect(qint64 userId, qint64 peerId);
    qint64 createRoom(const QString& kind, const QString& name, qint64 ownerId,
                      const std::vector<qint64>& members);
    ChatRoomRecord* room(qint64 roomId);
    // The room when the user is a member (or once was); ChatRefusal 404 CHAT_NOT_FOUND else.
    ChatRoomRecord& roomOf(qint64 roomId, qint64 userId);
    std::vector<qint64> roomsOf(qint64 userId) const;
    // What a restart loses while chats live in memory: every room, message, upload and block;
    // ids start again at 1. Accounts and sessions stay.
    void forgetChats();

    // "send" from a user. A client id seen before in the room gives the stored message again.
    struct Sent {
        const ChatMessageRecord* message;
        bool fresh;
    };
    Sent send(qint64 userId, const Json& frame);
    ChatMessageRecord& message(ChatRoomRecord& room, const QString& messageId);
    ChatMessageRecord& edit(qint64 userId, qint64 roomId, const QString& messageId,
                            const QString& text, std::vector<qint64> mentions);
    ChatMessageRecord& remove(qint64 userId, qint64 roomId, const QString& messageId);
    void setReaction(qint64 userId, ChatMessageRecord& message, std::optional<QString> emoji);
    void vote(qint64 userId, ChatMessageRecord& message, std::vector<int> options);
    qint64 markRead(qint64 userId, qint64 roomId, qint64 seq);
    // A message stored as given, with the next id and seq and no frames (seeding: events,
    // long histories). Its createdAt is kept when set.
    ChatMessageRecord& seedMessage(qint64 roomId, ChatMessageRecord message);

    // The JSON forms as `viewer` sees them.
    Json roomJson(const ChatRoomRecord& room, qint64 viewer) const;
    Json messageJson(const ChatMessageRecord& message, qint64 viewer) const;
    Json reactionsJson(const ChatMessageRecord& message, qint64 viewer) const;
    Json resultsJson(const ChatMessageRecord& message, qint64 viewer) const;
    Json threadJson(const ChatMessageRecord& root, qint64 viewer) const;
    Json prefsJson(const ChatMemberRecord& member) const;

    // Media.
    ChatMediaRecord& createMedia(qint64 ownerId, Json meta);
    ChatMediaRecord* media(const QString& id);
    ChatMediaRecord* mediaByToken(const QString& uploadToken);
    // A finished upload, as if a client had sent it (kind, mime, size, name from `meta`;
    // "size" defaults to the bytes' length).
    ChatMediaRecord& storeMedia(qint64 ownerId, Json meta, QByteArray bytes);
    // The media item with a download link signed for kMediaLinkLifetimeMs from now.
    Json mediaItemJson(const QString& mediaId, const QString& baseUrl) const;
    // Whether a download link's expiry and signature are this server's and still valid.
    bool isValidMediaLink(const QString& mediaId, const QString& expires,
                          const QString& signature) const;
    void setMediaLinkLifetimeMs(qint64 ms) { mediaLinkLifetimeMs_ = ms; }
    void setBaseUrl(const QString& baseUrl) { baseUrl_ = baseUrl; }
    const QString& baseUrl() const { return baseUrl_; }

    // Presence: open sockets per user.
    void setOnline(qint64 userId, bool online);
    bool isOnline(qint64 userId) const { return online_.value(userId) > 0; }

    QString now() const;

    ChatBlocks& blocks() { return blocks_; }

private:
    ChatMessageRecord& append(ChatRoomRecord& room, ChatMessageRecord message);
    // The source's content into a forward; ChatRefusal when the source cannot be forwarded.
    void copyForwarded(qint64 userId, const Json& reference, ChatMessageRecord& message) const;
    Json userJson(qint64 userId) const;
    void completeContact(Json& contact) const;
    Json lastMessageJson(const ChatRoomRecord& room) const;

    const ServerClock& clock_;
    UserStore& users_;
    std::map<qint64, ChatRoomRecord> rooms_;
    std::map<std::pair<qint64, qint64>, qint64> directs_;
    std::map<std::pair<qint64, QString>, QString> clientIds_;  // (room, client id) -> message id
    QHash<QString, std::pair<qint64, int>> messageIndex_;      // id -> (room, index)
    std::map<QString, ChatMediaRecord> media_;
    QHash<qint64, int> online_;
    QHash<qint64, QString> lastSeen_;
    qint64 nextRoomId_ = 1;
    qint64 nextMessageId_ = 1;
    qint64 nextMediaId_ = 1;
    qint64 mediaLinkLifetimeMs_ = 3600 * 1000;
    static QByteArray randomLinkKey();
    QByteArray mediaLinkKey_ = randomLinkKey();  // per server: links of another run fail
    QString baseUrl_;
    ChatBlocks blocks_;
};

}  // namespace orbelin::devserver
