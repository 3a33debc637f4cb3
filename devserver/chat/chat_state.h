#pragma once

#include "devserver/chat/chat_blocks.h"
#include "devserver/http/reply.h"
#include "devserver/state/write_batch.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace orbelin::devserver {

class ChatRows;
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

// One uploaded (or announced) media object. Its bytes are in the database only
// (ChatState::mediaBytes).
struct ChatMediaRecord {
    QString id;
    qint64 ownerId = 0;
    Json meta;  // the create call's body
    // The upload slot's secret: handed out once in the slot's address and stored only as
    // its hash, so a reloaded record has the hash alone.
    QString uploadToken;
    QString uploadTokenHash;
    // The headers the slot was signed with: each must arrive once with exactly this value,
    // and a Content-Type only when it is one of them.
    Json signedHeaders = Json::object();
    qint64 receivedBytes = -1;  // -1: nothing put yet
    bool completed = false;
};

// The chat backend's state: rooms, members, messages with a sequence number per room and
// per thread, reactions, polls, pins, prefs, hides, blocks and media. The records live in
// memory for their indexes and every change is written to the database at once (a file
// with --db, else SQLite in memory); a new ChatState on the same file reads it all back.
// Every change that others see is also returned for the caller to push as frames.
class ChatState {
public:
    // A message's text, in code points: an emoji of two UTF-16 units counts once, as
    // clients count it.
    static constexpr qsizetype kMaxText = 4000;
    static bool isTooLong(const QString& text);

    ChatState(const ServerClock& clock, UserStore& users, Database& db);
    ~ChatState();
    ChatState(const ChatState&) = delete;
    ChatState& operator=(const ChatState&) = delete;

    // Direct rooms are unique per pair; opening one again gives the same room.
    qint64 openDirect(qint64 userId, qint64 peerId);
    qint64 createRoom(const QString& kind, const QString& name, qint64 ownerId,
                      const std::vector<qint64>& members);
    ChatRoomRecord* room(qint64 roomId);
    // The room when the user is a member (or once was); ChatRefusal 404 CHAT_NOT_FOUND else.
    ChatRoomRecord& roomOf(qint64 roomId, qint64 userId);
    std::vector<qint64> roomsOf(qint64 userId) const;
    // The direct room of the two users, when they have one.
    std::optional<qint64> directRoom(qint64 a, qint64 b) const;

    // Writes a record that was changed in place (routes, controls and seeds do that).
    void saveRoom(const ChatRoomRecord& room);  // the room with its pins and members
    void saveMember(const ChatRoomRecord& room, qint64 userId);
    void saveMessage(const ChatMessageRecord& message);
    void saveMedia(const ChatMediaRecord& media);
    // While it lives, every change is part of one commit (seeding many records).
    WriteBatch batch() { return WriteBatch(db_); }

    // A server that lost its chats (a store reset): every room, message, upload and block gone;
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
    // A change to a message's answers (reactions, votes, a closed poll): stamps and writes it.
    void noteReacted(ChatMessageRecord& message);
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
    // A PUT's bytes into the slot (not completed yet).
    void putMediaBytes(ChatMediaRecord& media, const QByteArray& bytes);
    QByteArray mediaBytes(const QString& mediaId) const;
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
    const ChatBlocks& blocks() const { return blocks_; }

private:
    void load();
    int positionOf(const ChatRoomRecord& room, qint64 userId) const;
    ChatMessageRecord& append(ChatRoomRecord& room, ChatMessageRecord message);
    // The steps of send: text, mentions, reply and thread root; the sender's finished
    // uploads; poll and cards; then the thread summary or the sender's read position.
    void readTextAndLinks(const Json& frame, const ChatRoomRecord& target,
                          ChatMessageRecord& message) const;
    void attachMedia(const Json& frame, qint64 userId, ChatMessageRecord& message);
    void readStructuredBody(const Json& frame, ChatMessageRecord& message) const;
    void noteSent(ChatRoomRecord& target, const ChatMessageRecord& stored);
    // The source's content into a forward; ChatRefusal when the source cannot be forwarded.
    void copyForwarded(qint64 userId, const Json& reference, ChatMessageRecord& message) const;
    Json userJson(qint64 userId) const;
    void completeContact(Json& contact) const;
    Json lastMessageJson(const ChatRoomRecord& room) const;

    const ServerClock& clock_;
    UserStore& users_;
    Database& db_;
    std::unique_ptr<ChatRows> rows_;
    std::map<qint64, ChatRoomRecord> rooms_;
    std::map<std::pair<qint64, qint64>, qint64> directs_;
    std::map<std::pair<qint64, QString>, QString> clientIds_;  // (room, client id) -> message id
    QHash<QString, std::pair<qint64, int>> messageIndex_;      // id -> (room, index)
    std::map<QString, ChatMediaRecord> media_;
    QHash<QString, QString> mediaByTokenHash_;  // upload token hash -> media id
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
