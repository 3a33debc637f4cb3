// Chat store speed on a large account, by wall clock. Sizes and modes are flags read
// before Google Benchmark's own (or ORBELIN_BENCH_ROOMS / ORBELIN_BENCH_MESSAGES):
//   --rooms=1000 --messages=1000000   the account (a tenth of the messages in one room)
//   --fixture_dir=<folder>            where the built account file is kept between runs
//                                     (default /var/tmp/orbelin-bench; building 1 M
//                                     messages takes minutes, copying it seconds)
//   --without_store_indexes           drop the indexes the store adds to the file format's
//   --sequential_client_ids           client ids that do not land at random index places
//   --check_floor                     only checks that SQLite alone (the merge's floor) leaves
//                                     the same rows as the merge, on two copies of the file
// Cold figures drop the file from the kernel's page cache (posix_fadvise) before each
// measured call (call_cpu_ms: the call's own thread CPU time beside its wall time); "afterWrites"
// reads run after the merge benchmarks, on the grown file. The warm room list keeps what it
// read and reads again only the rooms written since the last list: BM_ListRooms/alone is a
// list with nothing written in between, afterOneMessage what the chats list pays for each
// message that arrives (on the writer, or on the reader connection as the app lists);
// BM_FirstListRoomsWarmFile is the first list of a store just opened. BM_MergeVsSqliteOnly runs
// both writers in turns: merge_vs_sqlite is the merge's rate over SQLite alone's in that same run
// (SqliteOnlyWriter below says what SQLite alone writes; --check_floor checks it is the same).
// Several runs:
// --benchmark_repetitions or separate processes; --benchmark_format=json for scripts.
#include "bench_percentile.h"
#include "chat_store_world.h"

#include "core/db/database.h"
#include "core/db/database_factory.h"
#include "core/db/transaction.h"
#include "features/chats/data/codec/room_columns.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/store/chat_schema.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/row_binding.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace orbelin;
using namespace orbelin::bench;
using chats::ChatMessage;
using chats::ChatStore;
using chats::RowFields;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    WorldSize size;
    bool withoutStoreIndexes = false;
    bool checkFloor = false;
    QString fixtureDir = QStringLiteral("/var/tmp/orbelin-bench");
};

struct World {
    Options options;
    std::unique_ptr<QTemporaryDir> dir;
    QString file;
    core::db::DatabaseFactory factory;
    std::shared_ptr<ChatStore> store;
    std::shared_ptr<ChatStore> reader;  // opened on first use, as the app's store thread does
    PageMix mix;

    ChatStore& s() { return *store; }
    ChatStore& r() {
        if (!reader) {
            reader = store->openReader(factory);
        }
        return *reader;
    }

    void open() {
        store = ChatStore::open(factory, file, dir->filePath(QStringLiteral("chat_outbox")), kMe);
    }
    // The reader first: the writer's close folds the log into the file only as the last
    // connection.
    void close() {
        reader.reset();
        store.reset();
    }

    qint64 takeRoom() { return mix.takeRoom(); }
    qint64 knownUpTo(qint64 room) const { return mix.knownUpTo(room); }

    // A page of the mix; the unsent rows it confirms are written first (outside the
    // measurement).
    std::vector<ChatMessage> page(qint64 room) {
        std::vector<ChatMessage> unsent;
        std::vector<ChatMessage> messages = mix.page(room, &unsent);
        store->insertOutgoing(unsent);
        return messages;
    }
};

World* world = nullptr;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same page written by hand with nothing but the SQL the same result needs, knowing
// beforehand which rows are new, known or echoes, and with its rows already encoded into
// SQLite's terms (outside the timing): the floor of the merge. What it writes, as the merge:
// - plain INSERTs of the new rows;
// - UPDATEs of the known rows by (room, id) and of the echoes by client id, whose content is
//   emptied where the row is already deleted here (the stored row decides, so the SQL has
//   the CASE expressions too); a known row keeps its indexed columns, an echo takes its id,
//   seq and status;
// - the expiry rows;
// - one UPDATE of the room: last_seq, my_last_read_seq moved past the new messages but for
//   the thread replies among them (counted in SQL), and the preview from the newest message
//   that is no thread reply, unless the stored preview is newer or (for a row the page did
//   not insert) the row is hidden here.
class SqliteOnlyWriter {
public:
    explicit SqliteOnlyWriter(core::db::Database& db) : db_(db) {}

    struct Prepared {
        qint64 room = 0;
        std::vector<RowFields> inserts;
        std::vector<std::vector<chats::RowValue>> updates;  // the parameters of knownSql_
        std::vector<std::vector<chats::RowValue>> echoes;   // those of echoSql_
        std::vector<std::pair<chats::RowValue, std::int64_t>> expiries;
        std::optional<qint64> maxSeq;
        std::optional<qint64> previewSeq;
        bool previewInserted = false;
        chats::RowValue lastMessage;
        chats::RowValue updatedAt;
    };

    static Prepared prepare(qint64 room, const std::vector<ChatMessage>& page, qint64 knownUpTo) {
        Prepared p;
        p.room = room;
        const ChatMessage* newest = nullptr;
        bool newestIsNew = false;
        for (const ChatMessage& m : page) {
            RowFields row = m.toServerRow(chats::TextForm::utf8);
            const bool echo = m.clientId.startsWith(QStringLiteral("echo-"));
            const bool isNew = !echo && *m.seq > knownUpTo;
            if (m.expiresAt) {
                p.expiries.emplace_back(*findField(row, "client_id"),
                                        chats::epochMillis(*m.expiresAt));
            }
            if (echo) {
                p.echoes.push_back(parameters(row, kEchoColumns));
            } else if (isNew) {
                p.inserts.push_back(std::move(row));
            } else {
                p.updates.push_back(parameters(row, kKnownColumns));
            }
            p.maxSeq = std::max(p.maxSeq.value_or(*m.seq), *m.seq);
            if (!m.threadRootId && (newest == nullptr || *m.seq > *newest->seq)) {
                newest = &m;
                newestIsNew = isNew;
            }
        }
        if (newest != nullptr) {
            p.previewSeq = *newest->seq;
            p.previewInserted = newestIsNew;
            p.lastMessage = chats::lastMessageColumn(newest->toLastMessagePreview());
            p.updatedAt = chats::timeValue(newest->createdAt, chats::TextForm::utf8);
        }
        return p;
    }

    void write(const Prepared& p) {
        core::db::Transaction transaction(db_);
        for (const RowFields& row : p.inserts) {
            auto insert = db_.cached(insertSql(row));
            for (size_t i = 0; i < row.size(); ++i) {
                chats::store::bindValue(*insert, static_cast<int>(i) + 1, row[i].value);
            }
            insert->run();
        }
        writeUpdates(knownSql_, p.updates);
        writeUpdates(echoSql_, p.echoes);
        for (const auto& [clientId, expiresAt] : p.expiries) {
            auto insert = db_.cached(
                "INSERT OR REPLACE INTO message_expiry (client_id, room_id, expires_at) VALUES "
                "(?, ?, ?)");
            chats::store::bindValue(*insert, 1, clientId);
            insert->bindInt64(2, p.room).bindInt64(3, expiresAt);
            insert->run();
        }
        if (p.previewSeq) {
            auto room = db_.cached(p.previewInserted ? roomSql_ : roomUnlessHiddenSql_);
            room->bindInt64(1, p.room).bindInt64(2, *p.maxSeq).bindInt64(5, *p.previewSeq);
            chats::store::bindValue(*room, 3, p.lastMessage);
            chats::store::bindValue(*room, 4, p.updatedAt);
            room->run();
        } else if (p.maxSeq) {
            auto room = db_.cached(countersSql_);
            room->bindInt64(1, p.room).bindInt64(2, *p.maxSeq);
            room->run();
        }
        transaction.commit();
    }

private:
    // The content as the merge writes it: ?1 the page's deleted flag, ?2 created_at, then the
    // content that a deleted row keeps empty, then the rest.
    static constexpr std::array<std::string_view, 9> kEmptied = {
        "text",      "media", "reply_to",     "mentions", "edited_at",
        "reactions", "extra", "poll_results", "sticker"};
    static std::string contentSql() {
        std::string sql = "created_at = ?2, deleted = MAX(deleted, COALESCE(?1, 0))";
        int n = 3;
        for (const std::string_view column : kEmptied) {
            sql += ", " + std::string(column) +
                   " = CASE WHEN deleted = 1 OR ?1 = 1 THEN NULL ELSE ?" + std::to_string(n++) +
                   " END";
        }
        return sql +
               ", mention_all = CASE WHEN deleted = 1 OR ?1 = 1 THEN 0 ELSE COALESCE(?12, 0) END, "
               "kind = COALESCE(?13, 'TEXT'), system = ?14, forwarded = COALESCE(?15, 0), "
               "forward_of = NULL, thread = COALESCE(?16, thread)";
    }
    // The row's values in the order of the parameters of knownSql (echo: of echoSql).
    static std::vector<std::string_view> parameterColumns(bool echo) {
        std::vector<std::string_view> columns = {"deleted", "created_at"};
        columns.insert(columns.end(), kEmptied.begin(), kEmptied.end());
        columns.insert(columns.end(),
                       {"mention_all", "kind", "system", "forwarded", "thread", "room_id"});
        if (echo) {
            columns.insert(columns.end(), {"client_id", "id", "seq", "thread_root_id"});
        } else {
            columns.push_back("id");
        }
        return columns;
    }
    static inline const std::vector<std::string_view> kKnownColumns = parameterColumns(false);
    static inline const std::vector<std::string_view> kEchoColumns = parameterColumns(true);
    const std::string knownSql_ =
        "UPDATE messages SET " + contentSql() + " WHERE room_id = ?17 AND id = ?18";
    const std::string echoSql_ =
        "UPDATE messages SET " + contentSql() +
        ", id = ?19, seq = ?20, status = 'sent', thread_root_id = COALESCE(?21, thread_root_id) "
        "WHERE client_id = ?18 AND room_id = ?17";

    // ?1 room, ?2 the page's newest seq, ?3 and ?4 the preview, ?5 its seq. The expressions
    // see the row as it was, so the replies counted are those past the old last_seq.
    static std::string roomSql(bool withPreview, bool unlessHidden) {
        std::string sql =
            "UPDATE rooms SET my_last_read_seq = my_last_read_seq + (SELECT count(*) FROM "
            "messages WHERE room_id = ?1 AND thread_root_id IS NOT NULL AND seq > rooms.last_seq "
            "AND seq <= ?2), last_seq = MAX(last_seq, ?2)";
        if (withPreview) {
            std::string take = "COALESCE(json_extract(last_message, '$.seq'), 0) <= ?5";
            if (unlessHidden) {
                take +=
                    " AND NOT EXISTS (SELECT 1 FROM messages WHERE room_id = ?1 AND seq = ?5 "
                    "AND hidden != 0)";
            }
            sql += ", last_message = CASE WHEN " + take + " THEN ?3 ELSE last_message END" +
                   ", updated_at = CASE WHEN " + take + " THEN ?4 ELSE updated_at END";
        }
        return sql + " WHERE id = ?1";
    }
    const std::string roomSql_ = roomSql(true, false);
    const std::string roomUnlessHiddenSql_ = roomSql(true, true);
    const std::string countersSql_ = roomSql(false, false);

    static std::vector<chats::RowValue> parameters(const RowFields& row,
                                                   const std::vector<std::string_view>& columns) {
        std::vector<chats::RowValue> values;
        values.reserve(columns.size());
        for (const std::string_view column : columns) {
            values.push_back(*findField(row, column));
        }
        return values;
    }

    const std::string& insertSql(const RowFields& row) {
        std::string& sql = insertSql_[row.size()];
        if (sql.empty()) {
            sql = "INSERT INTO messages (";
            for (size_t i = 0; i < row.size(); ++i) {
                sql += (i == 0 ? "" : ", ") + std::string(row[i].column);
            }
            sql += ") VALUES (";
            for (size_t i = 0; i < row.size(); ++i) {
                sql += i == 0 ? "?" : ", ?";
            }
            sql += ")";
        }
        return sql;
    }

    void writeUpdates(std::string_view sql, const std::vector<std::vector<chats::RowValue>>& rows) {
        for (const std::vector<chats::RowValue>& values : rows) {
            auto update = db_.cached(sql);
            for (size_t i = 0; i < values.size(); ++i) {
                chats::store::bindValue(*update, static_cast<int>(i) + 1, values[i]);
            }
            update->run();
        }
    }

    core::db::Database& db_;
    std::map<size_t, std::string> insertSql_;
};

QString fixturePath(const Options& o) {
    return QDir(o.fixtureDir)
        .filePath(
            QStringLiteral("chat-r%1-m%2-%3-v1.db")
                .arg(o.size.rooms)
                .arg(o.size.messages)
                .arg(o.size.sequentialClientIds ? QStringLiteral("seq") : QStringLiteral("uuid")));
}

void buildWorld(const Options& options) {
    const auto started = Clock::now();
    world = new World;
    world->options = options;
    QDir().mkpath(options.fixtureDir);
    // On the disk, beside the fixture: the cold figures need a file the kernel caches.
    world->dir = std::make_unique<QTemporaryDir>(
        QDir(options.fixtureDir).filePath(QStringLiteral("run-XXXXXX")));
    world->file = world->dir->filePath(QStringLiteral("chat_1.db"));
    const QString fixture = fixturePath(options);
    bool fromFixture = QFile::copy(fixture, world->file);
    world->open();
    if (!fromFixture) {
        WorldBuilder(options.size, world->s()).build();
        world->close();  // folds the log into the file
        QFile::copy(world->file, fixture + QStringLiteral(".part"));
        QFile::rename(fixture + QStringLiteral(".part"), fixture);
        world->open();
    }
    world->mix = PageMix(options.size);
    if (options.withoutStoreIndexes) {
        for (const std::string_view name : chats::ChatSchema::queryIndexNames()) {
            world->s().database().exec("DROP INDEX " + std::string(name));
        }
    }
    world->s().database().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    std::fprintf(stderr, "set-up: %lld rooms, %lld messages in %.1f s%s%s\n",
                 static_cast<long long>(options.size.rooms),
                 static_cast<long long>(options.size.messages), secondsSince(started),
                 fromFixture ? " (copied from the fixture)" : " (fixture built)",
                 options.withoutStoreIndexes ? " (store indexes dropped)" : "");
}

QString randomBigRoomId(std::mt19937& random) {
    std::uniform_int_distribution<qint64> seq(1, messagesInRoom(world->options.size, kBigRoom));
    return QStringLiteral("msg-%1-%2").arg(kBigRoom).arg(seq(random));
}

// --check_floor: the merge and SQLite alone write the same pages into two copies of the
// file, which must then hold the same rows (the floor does no less than the merge).
std::vector<std::vector<chats::RowValue>> tableRows(core::db::Database& db, const char* sql) {
    core::db::Statement select = db.prepare(sql);
    std::vector<std::vector<chats::RowValue>> rows;
    while (select.step()) {
        std::vector<chats::RowValue>& row = rows.emplace_back();
        for (int i = 0; i < select.columnCount(); ++i) {
            row.push_back(chats::store::columnValue(select, i));
        }
    }
    return rows;
}

int checkFloor(int pages) {
    const QString copy = world->dir->filePath(QStringLiteral("floor.db"));
    QFile::copy(world->file, copy);
    auto floor = ChatStore::open(world->factory, copy,
                                 world->dir->filePath(QStringLiteral("floor_outbox")), kMe);
    SqliteOnlyWriter writer(floor->database());
    std::vector<qint64> rooms;
    for (int i = 0; i < pages; ++i) {
        const qint64 room = world->takeRoom();
        const qint64 known = world->knownUpTo(room);
        std::vector<ChatMessage> unsent;
        const std::vector<ChatMessage> page = world->mix.page(room, &unsent);
        world->s().insertOutgoing(unsent);
        floor->insertOutgoing(unsent);
        world->s().upsertMessages(room, page);
        writer.write(SqliteOnlyWriter::prepare(room, page, known));
        rooms.push_back(room);
    }
    int differences = 0;
    for (const char* sql :
         {"SELECT * FROM messages ORDER BY client_id", "SELECT * FROM rooms ORDER BY id",
          "SELECT * FROM message_expiry ORDER BY client_id"}) {
        const auto merged = tableRows(world->s().database(), sql);
        const auto alone = tableRows(floor->database(), sql);
        size_t differing = merged.size() == alone.size() ? 0 : 1;
        for (size_t i = 0; i < std::min(merged.size(), alone.size()); ++i) {
            differing += merged[i] == alone[i] ? 0 : 1;
        }
        std::fprintf(stderr, "%s: %zu rows, %zu differ\n", sql, merged.size(), differing);
        differences += differing == 0 ? 0 : 1;
    }
    floor.reset();
    return differences == 0 ? 0 : 1;
}

// --- cold: the file just opened, nothing of it in the kernel's page cache ---

enum class ColdStep { open, listRooms, newestPage, messageById };

// This thread's CPU time: beside the wall clock, what the call itself cost when the machine
// is loaded (the wall clock also holds the disk and the waits for a core).
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void measureFirst(benchmark::State& state, ColdStep step, bool dropCache) {
    std::mt19937 random(5);
    double cpu = 0;
    for (auto _ : state) {
        world->close();
        if (dropCache) {
            dropFromPageCache(world->file);
        }
        auto start = Clock::now();
        double cpuStart = threadCpuSeconds();
        world->open();
        double seconds = secondsSince(start);
        if (step != ColdStep::open) {
            const QString id = randomBigRoomId(random);
            start = Clock::now();
            cpuStart = threadCpuSeconds();
            switch (step) {
                case ColdStep::listRooms:
                    benchmark::DoNotOptimize(world->s().listRooms());
                    break;
                case ColdStep::newestPage:
                    benchmark::DoNotOptimize(world->s().recentMessages(kBigRoom, 50));
                    break;
                default:
                    benchmark::DoNotOptimize(world->s().messageById(kBigRoom, id));
                    break;
            }
            seconds = secondsSince(start);
        }
        cpu += threadCpuSeconds() - cpuStart;
        state.SetIterationTime(seconds);
    }
    state.counters["call_cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
}
void BM_Cold(benchmark::State& state, ColdStep step) {
    measureFirst(state, step, true);
}

// The first list of a store just opened on a file the kernel still caches: what decoding
// every room costs, without the disk.
void BM_FirstListRoomsWarmFile(benchmark::State& state) {
    measureFirst(state, ColdStep::listRooms, false);
}

BENCHMARK_CAPTURE(BM_Cold, open, ColdStep::open)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cold, firstListRooms, ColdStep::listRooms)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cold, firstNewestPageOf50, ColdStep::newestPage)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cold, firstMessageById, ColdStep::messageById)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FirstListRoomsWarmFile)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// --- warm reads ---

void BM_ListRooms(benchmark::State& state) {
    size_t rooms = 0;
    for (auto _ : state) {
        rooms = world->s().listRooms().size();
        benchmark::DoNotOptimize(rooms);
    }
    state.counters["rooms"] = static_cast<double>(rooms);
}

// What the chats list costs after a message arrives, as the engine lists after every write:
// one new message merged into the next room (not measured), then the list. On the reader
// connection, as the app's screens list, or on the writer.
void BM_ListRoomsAfterOneMessage(benchmark::State& state, bool onReader) {
    ChatStore& lister = onReader ? world->r() : world->s();
    lister.listRooms();
    size_t rooms = 0;
    for (auto _ : state) {
        const qint64 room = world->takeRoom();
        world->s().upsertMessages(room, {world->mix.newMessage(room)});
        const auto start = Clock::now();
        rooms = lister.listRooms().size();
        state.SetIterationTime(secondsSince(start));
        benchmark::DoNotOptimize(rooms);
    }
    state.counters["rooms"] = static_cast<double>(rooms);
}

void BM_NewestPageOf50(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(world->s().recentMessages(kBigRoom, 50));
    }
}

// Ids chosen at random over the big room, so most lookups go to pages not read before.
void BM_MessageById(benchmark::State& state) {
    std::mt19937 random(7);
    std::vector<QString> ids;
    for (int i = 0; i < 4096; ++i) {
        ids.push_back(randomBigRoomId(random));
    }
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world->s().messageById(kBigRoom, ids[next]));
        next = (next + 1) % ids.size();
    }
}

BENCHMARK(BM_ListRooms)->Name("BM_ListRooms/alone")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListRoomsAfterOneMessage, writer, false)
    ->Name("BM_ListRooms/afterOneMessage")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListRoomsAfterOneMessage, reader, true)
    ->Name("BM_ListRooms/readerAfterOneMessage")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestPageOf50)
    ->Name("BM_NewestPageOf50/alone")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageById)
    ->Name("BM_MessageById/alone")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_MaxSeq(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(world->s().maxSeq(kBigRoom));
    }
}
BENCHMARK(BM_MaxSeq)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The outbox and sync reads the engine runs at every connect.
void BM_PendingOutgoing(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(world->s().pendingOutgoing());
    }
}
BENCHMARK(BM_PendingOutgoing)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_UnsentWithMedia(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(world->s().unsentWithMedia());
    }
}
BENCHMARK(BM_UnsentWithMedia)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PendingEdits(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(world->s().pendingEdits());
    }
}
BENCHMARK(BM_PendingEdits)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PendingLocalHides(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(world->s().pendingLocalHides());
    }
}
BENCHMARK(BM_PendingLocalHides)->UseRealTime()->Unit(benchmark::kMicrosecond);

// --- writes ---

void BM_MergeServerPages(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 room = world->takeRoom();
        const std::vector<ChatMessage> messages = world->page(room);
        state.ResumeTiming();
        world->s().upsertMessages(room, messages);
    }
    state.SetItemsProcessed(state.iterations() * kPage);
}
BENCHMARK(BM_MergeServerPages)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

void BM_SqliteOnlyPages(benchmark::State& state) {
    SqliteOnlyWriter writer(world->s().database());
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 room = world->takeRoom();
        const qint64 known = world->knownUpTo(room);
        const auto prepared = SqliteOnlyWriter::prepare(room, world->page(room), known);
        state.ResumeTiming();
        writer.write(prepared);
    }
    state.SetItemsProcessed(state.iterations() * kPage);
}
BENCHMARK(BM_SqliteOnlyPages)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

// Both writers in turns on the same file and connection, each turn a page of one room for
// each, in alternating order, so the ratio holds whatever else the machine does meanwhile.
// Each half starts from a checkpointed log (the same file state for both); the checkpoint
// that follows is timed on its own and charged to the writer whose pages it wrote. Counters:
// the per-turn ratio SQLite alone / merge (min, median, max), the ratio of the sums, the
// same with the checkpoints, and both rates. The reported time is the merge's.
void BM_MergeVsSqliteOnly(benchmark::State& state) {
    core::db::Database& db = world->s().database();
    SqliteOnlyWriter writer(db);
    // Checkpoints come only where they are timed.
    std::int64_t autoCheckpoint = 0;
    {
        core::db::Statement current = db.prepare("PRAGMA wal_autocheckpoint");
        autoCheckpoint = current.step() ? current.int64(0) : 0;
    }
    db.exec("PRAGMA wal_autocheckpoint = 0");
    const auto checkpoint = [&db] {
        const auto start = Clock::now();
        db.exec("PRAGMA wal_checkpoint(RESTART)");
        return secondsSince(start);
    };
    checkpoint();
    double merge = 0;
    double sqlite = 0;
    double mergeCheckpoints = 0;
    double sqliteCheckpoints = 0;
    std::vector<double> ratios;
    bool mergeFirst = true;
    for (auto _ : state) {
        const qint64 room = world->takeRoom();
        double mergeSeconds = 0;
        double sqliteSeconds = 0;
        for (int half = 0; half < 2; ++half) {
            if ((half == 0) == mergeFirst) {
                const std::vector<ChatMessage> messages = world->page(room);
                const auto start = Clock::now();
                world->s().upsertMessages(room, messages);
                mergeSeconds = secondsSince(start);
                mergeCheckpoints += checkpoint();
            } else {
                const qint64 known = world->knownUpTo(room);
                const auto prepared = SqliteOnlyWriter::prepare(room, world->page(room), known);
                const auto start = Clock::now();
                writer.write(prepared);
                sqliteSeconds = secondsSince(start);
                sqliteCheckpoints += checkpoint();
            }
        }
        mergeFirst = !mergeFirst;
        merge += mergeSeconds;
        sqlite += sqliteSeconds;
        ratios.push_back(sqliteSeconds / mergeSeconds);
        state.SetIterationTime(mergeSeconds);
    }
    db.exec("PRAGMA wal_autocheckpoint = " + std::to_string(autoCheckpoint));
    const double pages = static_cast<double>(state.iterations());
    state.counters["merge_msg_per_s"] = pages * kPage / merge;
    state.counters["sqlite_msg_per_s"] = pages * kPage / sqlite;
    state.counters["merge_vs_sqlite"] = sqlite / merge;
    state.counters["turn_ratio_min"] = percentile(ratios, 0);
    state.counters["turn_ratio_median"] = percentile(ratios, 0.5);
    state.counters["turn_ratio_max"] = percentile(ratios, 1);
    state.counters["with_checkpoints"] = (sqlite + sqliteCheckpoints) / (merge + mergeCheckpoints);
    state.counters["checkpoint_ms_per_page"] =
        (mergeCheckpoints + sqliteCheckpoints) * 1000 / (2 * pages);
}
// Enough turns that the median holds; a turn at 1 M messages takes about 0.1 s.
BENCHMARK(BM_MergeVsSqliteOnly)->UseManualTime()->Iterations(240)->Unit(benchmark::kMillisecond);

// --- the reads again, after the writes above grew the file and its log ---

BENCHMARK(BM_ListRooms)
    ->Name("BM_ListRooms/afterWrites")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListRoomsAfterOneMessage, reader, true)
    ->Name("BM_ListRooms/readerAfterOneMessage/afterWrites")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestPageOf50)
    ->Name("BM_NewestPageOf50/afterWrites")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageById)
    ->Name("BM_MessageById/afterWrites")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

bool takeNumber(const char* arg, const char* flag, qint64* out) {
    const size_t n = std::strlen(flag);
    if (std::strncmp(arg, flag, n) != 0) {
        return false;
    }
    *out = std::strtoll(arg + n, nullptr, 10);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const char* rooms = std::getenv("ORBELIN_BENCH_ROOMS")) {
        options.size.rooms = std::strtoll(rooms, nullptr, 10);
    }
    if (const char* messages = std::getenv("ORBELIN_BENCH_MESSAGES")) {
        options.size.messages = std::strtoll(messages, nullptr, 10);
    }
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--without_store_indexes") == 0) {
            options.withoutStoreIndexes = true;
        } else if (std::strcmp(arg, "--check_floor") == 0) {
            options.checkFloor = true;
        } else if (std::strcmp(arg, "--sequential_client_ids") == 0) {
            options.size.sequentialClientIds = true;
        } else if (std::strncmp(arg, "--fixture_dir=", 14) == 0) {
            options.fixtureDir = QString::fromLocal8Bit(arg + 14);
        } else if (!takeNumber(arg, "--rooms=", &options.size.rooms) &&
                   !takeNumber(arg, "--messages=", &options.size.messages)) {
            args.push_back(argv[i]);
        }
    }
    if (options.size.rooms < 2 || options.size.messages < options.size.rooms) {
        std::fprintf(stderr, "--rooms needs at least 2 and --messages at least as many\n");
        return 2;
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::AddCustomContext("rooms", std::to_string(options.size.rooms));
    benchmark::AddCustomContext("messages", std::to_string(options.size.messages));
    buildWorld(options);
    if (options.checkFloor) {
        const int failed = checkFloor(100);
        world->close();
        delete world;
        return failed;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world->close();
    delete world;
    return 0;
}
