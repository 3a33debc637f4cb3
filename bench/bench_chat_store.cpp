// Chat store speed on a large account: 1,000 rooms and 1,000,000 messages, one room of
// them holding 100,000. Run with --without_store_indexes to drop the indexes the store adds
// to the file format's own when it opens, and see the figures without them; with
// --sequential_client_ids the client ids no longer land at random places of their index.
// --world_cache=<folder> keeps a copy of the built file there and starts later runs from it
// (the set-up takes minutes).
#include "core/base/timestamp.h"
#include "core/db/database.h"
#include "core/db/database_factory.h"
#include "core/db/transaction.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/store/chat_schema.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/row_binding.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace orbelin;
using namespace orbelin::chats;

namespace {

constexpr qint64 kMe = 1;
constexpr qint64 kRooms = 1000;
constexpr qint64 kBigRoom = 1;
constexpr qint64 kBigRoomMessages = 100'000;
constexpr qint64 kTotalMessages = 1'000'000;
constexpr int kPage = 200;  // a catch-up page

core::Timestamp at(qint64 seq) {
    return core::Timestamp::fromMillis(1'700'000'000'000 + seq * 1000);
}

MediaItem photo(qint64 n) {
    MediaItem item;
    item.id = QStringLiteral("media-%1").arg(n);
    item.kind = ChatMediaKind::image;
    item.url = QStringLiteral("https://media.example/objects/%1?sig=abcdef0123456789").arg(n);
    item.width = 1280;
    item.height = 960;
    item.size = 183'204;
    item.mime = QStringLiteral("image/jpeg");
    item.expiresAt = at(n + 3600);
    return item;
}

bool withoutStoreIndexes = false;
bool sequentialClientIds = false;
QString worldCache;

// Random-looking like the UUIDs clients make, so the client id index sees random inserts.
QString uuidLike(qint64 serial) {
    if (sequentialClientIds) {
        return QStringLiteral("00000000-0000-4000-a000-%1").arg(serial, 12, 10, QLatin1Char('0'));
    }
    std::mt19937_64 random(static_cast<std::uint64_t>(serial) * 0x9E3779B97F4A7C15ULL);
    const std::uint64_t a = random();
    const std::uint64_t b = random();
    return QStringLiteral("%1-%2-4%3-a%4-%5")
        .arg(a >> 32, 8, 16, QLatin1Char('0'))
        .arg((a >> 16) & 0xffff, 4, 16, QLatin1Char('0'))
        .arg(a & 0xfff, 3, 16, QLatin1Char('0'))
        .arg(b >> 52, 3, 16, QLatin1Char('0'))
        .arg(b & 0xffffffffffffULL, 12, 16, QLatin1Char('0'));
}

// A mix like a real room: mostly short texts, some photos, some replies with reactions.
ChatMessage serverMessage(qint64 room, qint64 seq, qint64 serial) {
    ChatMessage m;
    m.id = QStringLiteral("msg-%1-%2").arg(room).arg(seq);
    m.roomId = room;
    m.seq = seq;
    m.senderId = serial % 3 == 0 ? kMe : 1000 + room;
    m.clientId = uuidLike(serial);
    m.text = QStringLiteral("Message number %1, with a few words of ordinary chat text").arg(seq);
    m.createdAt = at(seq);
    if (serial % 10 == 0) {
        m.media = {photo(serial)};
    } else if (serial % 10 == 5 && seq > 1) {
        ReplyPreview quote;
        quote.id = QStringLiteral("msg-%1-%2").arg(room).arg(seq - 1);
        quote.senderId = 1000 + room;
        quote.text = QStringLiteral("the message before");
        m.replyTo = quote;
        m.reactions = {ReactionCount{QStringLiteral("👍"), 2, true}};
    }
    return m;
}

ChatRoom room(qint64 id) {
    ChatRoom r;
    r.id = id;
    r.kind = ChatKind::direct;
    PeerUser peer;
    peer.id = 1000 + id;
    peer.displayName = QStringLiteral("Person %1").arg(id);
    r.peer = peer;
    r.myRole = MemberRole::member;
    r.updatedAt = at(0);
    return r;
}

struct World {
    QTemporaryDir dir;
    core::db::DatabaseFactory factory;
    std::shared_ptr<ChatStore> store;
    std::vector<qint64> nextSeq = std::vector<qint64>(kRooms + 1, 1);
    qint64 serial = 0;

    std::vector<ChatMessage> page(qint64 roomId, int count) {
        std::vector<ChatMessage> messages;
        messages.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            messages.push_back(
                serverMessage(roomId, nextSeq[static_cast<size_t>(roomId)]++, serial++));
        }
        return messages;
    }
};

World* world = nullptr;

qint64 messagesInRoom(qint64 id) {
    const qint64 perRoom = (kTotalMessages - kBigRoomMessages) / (kRooms - 1);
    if (id == kBigRoom) {
        return kBigRoomMessages;
    }
    return id == kRooms ? kTotalMessages - kBigRoomMessages - perRoom * (kRooms - 2) : perRoom;
}

void fillWorld(ChatStore& store) {
    core::db::Transaction transaction(store.database());
    for (qint64 id = 1; id <= kRooms; ++id) {
        store.upsertRoom(room(id));
    }
    for (qint64 done = 0; done < kBigRoomMessages; done += 1000) {
        store.upsertMessages(kBigRoom, world->page(kBigRoom, 1000));
    }
    for (qint64 id = 2; id <= kRooms; ++id) {
        store.upsertMessages(id, world->page(id, static_cast<int>(messagesInRoom(id))));
    }
    transaction.commit();
    // A few rows of the kinds the outbox and sync reads look for.
    for (qint64 n = 1; n <= 5; ++n) {
        ChatMessage unsent;
        unsent.roomId = 2 + n;
        unsent.senderId = kMe;
        unsent.clientId = QStringLiteral("unsent-%1").arg(n);
        unsent.text = QStringLiteral("not sent yet");
        unsent.createdAt = at(n);
        unsent.status = MessageStatus::pending;
        store.insertOutgoing({unsent});
        store.hideMessage(kBigRoom, QStringLiteral("msg-%1-%2").arg(kBigRoom).arg(n * 1000), false);
        PendingEdit edit;
        edit.clientId = QStringLiteral("edit-%1").arg(n);
        edit.text = QStringLiteral("edited");
        edit.createdAt = at(n);
        store.setPendingEdit(kBigRoom, QStringLiteral("msg-%1-%2").arg(kBigRoom).arg(n * 999),
                             edit);
    }
    store.database().exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void buildWorld() {
    const auto started = std::chrono::steady_clock::now();
    world = new World;
    const QString file = world->dir.filePath(QStringLiteral("chat_1.db"));
    QString cached;
    if (!worldCache.isEmpty()) {
        QDir().mkpath(worldCache);
        cached = QDir(worldCache)
                     .filePath(sequentialClientIds ? QStringLiteral("world-seq.db")
                                                   : QStringLiteral("world-uuid.db"));
    }
    const bool fromCache = !cached.isEmpty() && QFile::copy(cached, file);
    world->store = ChatStore::open(world->factory, file,
                                   world->dir.filePath(QStringLiteral("chat_outbox")), kMe);
    ChatStore& store = *world->store;
    if (fromCache) {
        for (qint64 id = 1; id <= kRooms; ++id) {
            world->nextSeq[static_cast<size_t>(id)] = messagesInRoom(id) + 1;
        }
        world->serial = kTotalMessages;
    } else {
        fillWorld(store);
        if (!cached.isEmpty()) {
            // The log is empty after the checkpoint, so the main file is the whole database.
            QFile::copy(file, cached);
        }
    }
    if (withoutStoreIndexes) {
        for (const std::string_view name : ChatSchema::queryIndexNames()) {
            store.database().exec("DROP INDEX " + std::string(name));
        }
    }
    // Start the measurements with the set-up's log folded into the file.
    store.database().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "set-up: %lld rooms, %lld messages in %.1f s%s%s\n",
                 static_cast<long long>(kRooms), static_cast<long long>(kTotalMessages), seconds,
                 fromCache ? " (copied from the world cache)" : "",
                 withoutStoreIndexes ? " (store indexes dropped)" : "");
}

void BM_MergeServerPages(benchmark::State& state) {
    const int pageSize = static_cast<int>(state.range(0));
    qint64 roomId = 2;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ChatMessage> messages = world->page(roomId, pageSize);
        roomId = roomId == kRooms ? 2 : roomId + 1;
        state.ResumeTiming();
        world->store->upsertMessages(messages.front().roomId, messages);
    }
    state.SetItemsProcessed(state.iterations() * pageSize);
}
BENCHMARK(BM_MergeServerPages)->Arg(kPage)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same pages written with nothing but their INSERTs, one transaction per page: what
// SQLite itself costs for these rows in this file, the floor of the merge above.
void BM_InsertPagesSqliteOnly(benchmark::State& state) {
    const int pageSize = static_cast<int>(state.range(0));
    core::db::Database& db = world->store->database();
    qint64 roomId = 2;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<RowFields> rows;
        for (const ChatMessage& message : world->page(roomId, pageSize)) {
            rows.push_back(message.toServerRow());
        }
        roomId = roomId == kRooms ? 2 : roomId + 1;
        std::string sql = "INSERT INTO messages (";
        for (size_t i = 0; i < rows.front().size(); ++i) {
            sql += (i == 0 ? "" : ", ") + std::string(rows.front()[i].column);
        }
        sql += ") VALUES (";
        for (size_t i = 0; i < rows.front().size(); ++i) {
            sql += i == 0 ? "?" : ", ?";
        }
        sql += ")";
        state.ResumeTiming();
        core::db::Transaction transaction(db);
        for (const RowFields& row : rows) {
            auto insert = db.cached(sql);
            for (size_t i = 0; i < row.size(); ++i) {
                store::bindValue(*insert, static_cast<int>(i) + 1, row[i].value);
            }
            insert->run();
        }
        transaction.commit();
    }
    state.SetItemsProcessed(state.iterations() * pageSize);
}
BENCHMARK(BM_InsertPagesSqliteOnly)->Arg(kPage)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ListRooms(benchmark::State& state) {
    size_t rooms = 0;
    for (auto _ : state) {
        rooms = world->store->listRooms().size();
        benchmark::DoNotOptimize(rooms);
    }
    state.counters["rooms"] = static_cast<double>(rooms);
}
BENCHMARK(BM_ListRooms)->Unit(benchmark::kMillisecond);

void BM_NewestPageOf50(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(world->store->recentMessages(kBigRoom, 50));
    }
}
BENCHMARK(BM_NewestPageOf50)->Unit(benchmark::kMicrosecond);

void BM_MessageById(benchmark::State& state) {
    std::mt19937 random(7);
    std::uniform_int_distribution<qint64> seq(1, kBigRoomMessages);
    for (auto _ : state) {
        state.PauseTiming();
        const QString id = QStringLiteral("msg-%1-%2").arg(kBigRoom).arg(seq(random));
        state.ResumeTiming();
        benchmark::DoNotOptimize(world->store->messageById(kBigRoom, id));
    }
}
BENCHMARK(BM_MessageById)->Unit(benchmark::kMicrosecond);

void BM_MaxSeq(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(world->store->maxSeq(kBigRoom));
    }
}
BENCHMARK(BM_MaxSeq)->Unit(benchmark::kMicrosecond);

// The outbox and sync reads the engine runs at every connect.
void BM_PendingOutgoing(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(world->store->pendingOutgoing());
    }
}
BENCHMARK(BM_PendingOutgoing)->Unit(benchmark::kMicrosecond);

void BM_UnsentWithMedia(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(world->store->unsentWithMedia());
    }
}
BENCHMARK(BM_UnsentWithMedia)->Unit(benchmark::kMicrosecond);

void BM_PendingEdits(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(world->store->pendingEdits());
    }
}
BENCHMARK(BM_PendingEdits)->Unit(benchmark::kMicrosecond);

void BM_PendingLocalHides(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(world->store->pendingLocalHides());
    }
}
BENCHMARK(BM_PendingLocalHides)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--without_store_indexes") == 0) {
            withoutStoreIndexes = true;
        } else if (std::strcmp(argv[i], "--sequential_client_ids") == 0) {
            sequentialClientIds = true;
        } else if (std::strncmp(argv[i], "--world_cache=", 14) == 0) {
            worldCache = QString::fromLocal8Bit(argv[i] + 14);
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    buildWorld();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world->store.reset();
    delete world;
    return 0;
}
