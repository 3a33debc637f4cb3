#pragma once

// The account the chat store benchmark runs on: rooms and messages in a mix like a real
// one, built once into a fixture file and copied for each run.
#include "bench_page_cache.h"
#include "core/base/timestamp.h"
#include "core/db/database.h"
#include "core/db/database_factory.h"
#include "core/db/transaction.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/store/chat_store.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orbelin::bench {

using chats::ChatMessage;
using chats::ChatRoom;
using chats::ChatStore;

struct WorldSize {
    qint64 rooms = 1000;
    qint64 messages = 1'000'000;
    bool sequentialClientIds = false;
};

constexpr qint64 kMe = 1;
constexpr qint64 kBigRoom = 1;

inline core::Timestamp at(qint64 seq) {
    return core::Timestamp::fromMillis(1'700'000'000'000 + seq * 1000);
}

// Rooms of these kinds hold no messages: every 20th; half of them hold unsent rows only.
inline bool isEmptyRoom(qint64 id) {
    return id != kBigRoom && id % 20 == 0;
}
inline bool hasOnlyUnsent(qint64 id) {
    return isEmptyRoom(id) && id % 40 == 0;
}
inline bool isGroup(qint64 id) {
    return id % 3 == 0;
}

// The big room holds a tenth of the messages; the others share the rest.
inline qint64 messagesInRoom(const WorldSize& size, qint64 id) {
    if (isEmptyRoom(id)) {
        return 0;
    }
    const qint64 big = size.messages / 10;
    if (id == kBigRoom) {
        return big;
    }
    qint64 filled = 0;
    for (qint64 r = 2; r <= size.rooms; ++r) {
        filled += isEmptyRoom(r) ? 0 : 1;
    }
    const qint64 rest = size.messages - big;
    const qint64 per = rest / filled;
    // The last filled room takes the remainder.
    qint64 last = size.rooms;
    while (isEmptyRoom(last)) {
        --last;
    }
    return id == last ? rest - per * (filled - 1) : per;
}

inline media::ImageRef image(const QString& id, qint64 n) {
    media::ImageRef ref;
    ref.id = id;
    ref.url = QStringLiteral("https://media.example/objects/%1?sig=abcdef0123456789").arg(id);
    ref.expiresAt = at(n + 86'400);
    return ref;
}

inline chats::MediaItem photo(qint64 n) {
    chats::MediaItem item;
    item.id = QStringLiteral("media-%1").arg(n);
    item.kind = chats::ChatMediaKind::image;
    item.url = QStringLiteral("https://media.example/objects/%1?sig=abcdef0123456789").arg(n);
    item.width = 1280;
    item.height = 960;
    item.size = 183'204;
    item.mime = QStringLiteral("image/jpeg");
    item.expiresAt = at(n + 3600);
    return item;
}

// Random-looking like the UUIDs clients make, so the client id index sees random inserts.
inline QString uuidLike(const WorldSize& size, std::uint64_t serial) {
    if (size.sequentialClientIds) {
        return QStringLiteral("00000000-0000-4000-a000-%1")
            .arg(static_cast<qint64>(serial), 12, 10, QLatin1Char('0'));
    }
    std::mt19937_64 random(serial * 0x9E3779B97F4A7C15ULL);
    const std::uint64_t a = random();
    const std::uint64_t b = random();
    return QStringLiteral("%1-%2-4%3-a%4-%5")
        .arg(a >> 32, 8, 16, QLatin1Char('0'))
        .arg((a >> 16) & 0xffff, 4, 16, QLatin1Char('0'))
        .arg(a & 0xfff, 3, 16, QLatin1Char('0'))
        .arg(b >> 52, 3, 16, QLatin1Char('0'))
        .arg(b & 0xffffffffffffULL, 12, 16, QLatin1Char('0'));
}

inline std::uint64_t serialOf(qint64 room, qint64 seq) {
    return static_cast<std::uint64_t>(room) * 100'000'000ULL + static_cast<std::uint64_t>(seq);
}

// The server's copy of message `seq` of `room`: mostly short texts, some photos, replies
// with reactions, edits, deletions and messages that expire.
inline ChatMessage serverMessage(const WorldSize& size, qint64 room, qint64 seq) {
    const std::uint64_t serial = serialOf(room, seq);
    ChatMessage m;
    m.id = QStringLiteral("msg-%1-%2").arg(room).arg(seq);
    m.roomId = room;
    m.seq = seq;
    m.senderId = seq % 3 == 0 ? kMe : 1000 + room + (isGroup(room) ? seq % 7 : 0);
    m.clientId = uuidLike(size, serial);
    m.text = QStringLiteral("Message number %1, with a few words of ordinary chat text").arg(seq);
    m.createdAt = at(seq);
    switch (seq % 20) {
        case 0:
        case 10:
            m.media = {photo(static_cast<qint64>(serial))};
            break;
        case 5:
        case 15:
            if (seq > 1) {
                chats::ReplyPreview quote;
                quote.id = QStringLiteral("msg-%1-%2").arg(room).arg(seq - 1);
                quote.senderId = 1000 + room;
                quote.text = QStringLiteral("the message before");
                m.replyTo = quote;
                m.reactions = {chats::ReactionCount{QStringLiteral("👍"), 2, true}};
            }
            break;
        case 7:
            m.text = QStringLiteral("Message number %1, edited afterwards").arg(seq);
            m.editedAt = at(seq + 60);
            break;
        case 13:
            if (seq % 40 == 13) {
                m.deleted = true;
                m.text.reset();
            }
            break;
        case 17:
            m.expiresAt = at(seq + 10'000'000);  // far enough never to be swept here
            break;
        default:
            break;
    }
    return m;
}

inline ChatRoom roomRecord(qint64 id) {
    ChatRoom r;
    r.id = id;
    r.updatedAt = at(0);
    r.myRole = chats::MemberRole::member;
    if (!isGroup(id)) {
        r.kind = chats::ChatKind::direct;
        chats::PeerUser peer;
        peer.id = 1000 + id;
        peer.displayName = QStringLiteral("Person %1").arg(id);
        if (id % 2 == 0) {
            peer.avatar = image(QStringLiteral("avatar-user-%1").arg(id), id);
        }
        peer.lastSeenAt = at(id);
        r.peer = peer;
        return r;
    }
    r.kind = chats::ChatKind::group;
    r.name = QStringLiteral("Group %1 of friends").arg(id);
    r.avatar = image(QStringLiteral("avatar-room-%1").arg(id), id);
    r.description = QStringLiteral("A group for the people who meet on Thursdays");
    const qint64 members = 5 + id % 36;
    for (qint64 n = 0; n < members; ++n) {
        chats::RoomMember member;
        member.id = 1000 + id + n;
        member.displayName = QStringLiteral("Member %1").arg(member.id);
        if (n % 3 == 0) {
            member.avatar = image(QStringLiteral("avatar-user-%1").arg(member.id), n);
        }
        member.role = n == 0 ? chats::MemberRole::owner : chats::MemberRole::member;
        r.members.push_back(member);
    }
    r.memberCount = members;
    for (qint64 n = 1; n <= 2; ++n) {
        chats::PinnedMessage pin;
        pin.messageId = QStringLiteral("msg-%1-%2").arg(id).arg(n);
        pin.seq = n;
        pin.pinnedBy = 1000 + id;
        pin.pinnedAt = at(n);
        r.pins.push_back(pin);
    }
    return r;
}

// An unsent message of mine in `room`.
inline ChatMessage unsentMessage(qint64 room, const QString& clientId, qint64 n) {
    ChatMessage unsent;
    unsent.roomId = room;
    unsent.senderId = kMe;
    unsent.clientId = clientId;
    unsent.text = QStringLiteral("not sent yet");
    unsent.createdAt = at(n);
    unsent.status = chats::MessageStatus::pending;
    return unsent;
}

// Rows built into the file; the merges go on from here.
class WorldBuilder {
public:
    WorldBuilder(const WorldSize& size, ChatStore& store) : size_(size), store_(store) {}

    void build() {
        {
            core::db::Transaction transaction(store_.database());
            for (qint64 id = 1; id <= size_.rooms; ++id) {
                store_.upsertRoom(roomRecord(id));
            }
            // Messages arrive over time in every room, so a room's rows spread over the
            // file as on a real account.
            constexpr int rounds = 16;
            for (int round = 0; round < rounds; ++round) {
                for (qint64 id = 1; id <= size_.rooms; ++id) {
                    const qint64 total = messagesInRoom(size_, id);
                    const qint64 from = total * round / rounds + 1;
                    const qint64 to = total * (round + 1) / rounds;
                    for (qint64 start = from; start <= to; start += 1000) {
                        std::vector<ChatMessage> page;
                        for (qint64 seq = start; seq <= std::min(to, start + 999); ++seq) {
                            page.push_back(serverMessage(size_, id, seq));
                        }
                        store_.upsertMessages(id, page);
                    }
                }
            }
            transaction.commit();
        }
        for (qint64 id = 1; id <= size_.rooms; ++id) {
            addRoomState(id);
        }
        store_.database().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }

private:
    void addRoomState(qint64 id) {
        chats::ChatPrefs prefs;
        if (id % 25 == 1) {
            prefs.pinnedAt = at(id);
        } else if (id % 10 == 7) {
            prefs.archivedAt = at(id);
        }
        prefs.markedUnread = id % 30 == 11;
        if (prefs.pinnedAt || prefs.archivedAt || prefs.markedUnread) {
            store_.saveRoomPrefs(id, prefs);
        }
        if (id % 8 == 3) {
            store_.saveDraft(id, QStringLiteral("{\"text\":\"half a thought\",\"mentions\":[]}"));
        }
        // Unsent rows: one in every 25th room, and the only rows of some empty rooms.
        if (id % 25 == 4 || hasOnlyUnsent(id)) {
            const QString pending = QStringLiteral("unsent-pending-%1").arg(id);
            const QString failed = QStringLiteral("unsent-failed-%1").arg(id);
            store_.insertOutgoing({unsentMessage(id, pending, id), unsentMessage(id, failed, id)});
            store_.markMessageFailed(failed);
        }
        if (id == kBigRoom) {
            for (qint64 n = 1; n <= 5; ++n) {
                const qint64 seq = std::max<qint64>(1, messagesInRoom(size_, id) * n / 7);
                store_.hideMessage(id, QStringLiteral("msg-%1-%2").arg(id).arg(seq), false);
                chats::PendingEdit edit;
                edit.clientId = QStringLiteral("edit-%1").arg(n);
                edit.text = QStringLiteral("edited");
                edit.createdAt = at(n);
                store_.setPendingEdit(id, QStringLiteral("msg-%1-%2").arg(id).arg(seq + 1), edit);
            }
        }
    }

    WorldSize size_;
    ChatStore& store_;
};

// What a merged page holds besides new messages: known ones fetched again (the page
// around a gap, a re-opened room), edits, deletions, and the server copies of my own
// unsent messages.
constexpr int kPage = 200;
constexpr int kRefetched = 30;
constexpr int kEdited = 10;
constexpr int kDeleted = 5;
constexpr int kEchoes = 5;
constexpr int kNew = kPage - kRefetched - kEdited - kDeleted - kEchoes;

// Pages to merge in that mix, room after room, each going on from the room's last message.
class PageMix {
public:
    PageMix() = default;
    explicit PageMix(const WorldSize& size) : size_(size) {
        nextSeq_.assign(static_cast<size_t>(size.rooms) + 1, 1);
        for (qint64 id = 1; id <= size.rooms; ++id) {
            const qint64 count = messagesInRoom(size, id);
            nextSeq_[static_cast<size_t>(id)] = count + 1;
            if (count > 0) {
                writableRooms_.push_back(id);
            }
        }
    }

    qint64 takeRoom() {
        const qint64 id = writableRooms_[nextRoom_];
        nextRoom_ = (nextRoom_ + 1) % writableRooms_.size();
        return id;
    }
    qint64 knownUpTo(qint64 room) const { return nextSeq_[static_cast<size_t>(room)] - 1; }

    // The next message of `room`, as the server sends one that just arrived.
    ChatMessage newMessage(qint64 room) {
        return serverMessage(size_, room, nextSeq_[static_cast<size_t>(room)]++);
    }

    // A page for `room`; `unsentOut` gets the unsent rows its echoes confirm, which the
    // store must hold before the page is merged.
    std::vector<ChatMessage> page(qint64 room, std::vector<ChatMessage>* unsentOut) {
        std::vector<ChatMessage> messages;
        messages.reserve(kPage);
        qint64& next = nextSeq_[static_cast<size_t>(room)];
        const qint64 known = next - 1;
        const auto pickKnown = [&]() {
            std::uniform_int_distribution<qint64> seq(std::max<qint64>(1, known - 2000), known);
            return seq(random_);
        };
        for (int i = 0; i < kRefetched; ++i) {
            ChatMessage m = serverMessage(size_, room, pickKnown());
            m.reactions = {chats::ReactionCount{QStringLiteral("❤️"), 1 + i % 3, i % 2 == 0}};
            messages.push_back(m);
        }
        for (int i = 0; i < kEdited; ++i) {
            ChatMessage m = serverMessage(size_, room, pickKnown());
            if (!m.deleted) {
                m.text = QStringLiteral("Edited text of message %1").arg(*m.seq);
                m.editedAt = at(*m.seq + 600);
            }
            messages.push_back(m);
        }
        for (int i = 0; i < kDeleted; ++i) {
            ChatMessage m = serverMessage(size_, room, pickKnown());
            m.deleted = true;
            m.text.reset();
            m.media.clear();
            m.replyTo.reset();
            m.reactions.clear();
            messages.push_back(m);
        }
        std::vector<ChatMessage> unsent;
        for (int i = 0; i < kEchoes; ++i) {
            const QString clientId = QStringLiteral("echo-%1").arg(++echoSerial_);
            unsent.push_back(unsentMessage(room, clientId, echoSerial_));
            ChatMessage m = serverMessage(size_, room, next++);
            m.senderId = kMe;
            m.clientId = clientId;
            messages.push_back(m);
        }
        *unsentOut = std::move(unsent);
        for (int i = 0; i < kNew; ++i) {
            messages.push_back(serverMessage(size_, room, next++));
        }
        return messages;
    }

private:
    WorldSize size_;
    std::vector<qint64> nextSeq_;
    std::vector<qint64> writableRooms_;
    size_t nextRoom_ = 0;
    qint64 echoSerial_ = 0;
    std::mt19937 random_{11};
};

// Writes the file and its log out and drops them from the kernel's page cache, so the next
// read comes from the disk.
inline void dropFromPageCache(const QString& path) {
    for (const QString& file :
         {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        dropFileFromPageCache(file);
    }
}

}  // namespace orbelin::bench
