// What the engine's change announcements cost the UI thread on a large account: a store of
// 2,000 rooms (50 of them live on the dev server, which runs on its own thread, the rest
// local records with previews) whose open room holds 100,000 messages, the chats list and
// that conversation open side by side at 1280×800, messages arriving over TLS and WebSocket,
// each a moment after the one before (so its room moves up the list).
//  - BM_OtherRoomsArrive: 1,000 texts of mixed lengths into the 50 other rooms at 200/s.
//    Counters: reads of the open room's window (goal 0), the UI thread's CPU per arriving
//    message (p50, p95, max; goal p95 <= 0.5 ms) and per message over the whole stretch,
//    the chats list's changed rows, rows drawn afresh (not copied from their image) and
//    resets per message, and the longest UI stall.
//  - BM_OpenRoomBurst: 2,000 texts into the open room as fast as the server sends them,
//    until the last one is painted, beside the same rows written straight into a store of
//    the same size in the same run (goal <= 2x); the longest UI stall (goal <= 50 ms).
//  - BM_UploadInOpenRoom: a 50 MB file sent in the open room on a real clock (the dev server
//    on this thread here: it must take the upload): rebinds of its bubble in any one frame
//    (goal <= 1), window reads during it (goal: no whole read), uploadsChanged in total.
// A wait the client does not finish within ten minutes ends the benchmark's stretch: the
// counters then say so (all_arrived, all_shown) and count per message that arrived.
#include "bench_cores.h"
#include "bench_percentile.h"
#include "bench_threads.h"
#include "chat_store_world.h"
#include "chats_engine/engine_world.h"
#include "chats_engine/sending_world.h"
#include "core/db/transaction.h"
#include "core/files/files_providers.h"
#include "core/files/preferences.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "devserver/controls/room_seed.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/list/signed_in.h"
#include "features/chats/list/widgets/chats_screen.h"
#include "features/chats/list/widgets/room_list_view.h"
#include "features/chats/list/widgets/room_tile_delegate.h"
#include "features/chats/room/room/room_screen_state.h"
#include "features/chats/room/widgets/chat_room_screen.h"
#include "support/navigation/recording_navigator.h"
#include "ui/theme/fonts.h"
#include "ui/theme/frame_time.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"
#include "ui/widgets/virtual_row_list/virtual_row_list.h"
#include "ui/widgets/virtual_row_list/virtual_row_model.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace orbelin;
using namespace orbelin::test;

namespace {

constexpr int kLiveRooms = 50;  // on the server; one of them is open
// ORBELIN_BENCH_ROOMS sets another size of account (to see how the costs grow with it).
int roomCount() {
    static const int count = qEnvironmentVariableIntValue("ORBELIN_BENCH_ROOMS") > kLiveRooms
                                 ? qEnvironmentVariableIntValue("ORBELIN_BENCH_ROOMS")
                                 : 2'000;
    return count;
}
constexpr qint64 kLocalBase = 10'000'000;  // ids of the rooms only the store holds
constexpr int kStoredHistory = 100'000;    // the open room's messages already stored
constexpr int kHistory = 200;              // messages in the open room the sync brings

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double msSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Chat texts of every length, from a word to a long paragraph.
QString arrivingText(int n) {
    static const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur ");
    switch (n % 10) {
        case 0:
            return words.repeated(1 + n % 17);
        case 1:
            return QStringLiteral("ok");
        case 2:
            return QStringLiteral("see https://example.org/notes/%1 before the call").arg(n);
        case 3:
            return words.repeated(6) + QStringLiteral("\n") + words.repeated(4);
        default:
            return QStringLiteral("Message %1, with a few words of ordinary chat text").arg(n);
    }
}

// A room only the store holds, with its last message's preview; older than the live ones.
chats::ChatRoom localRoom(qint64 n) {
    chats::ChatRoom r = bench::roomRecord(n);
    r.id = kLocalBase + n;
    chats::LastMessagePreview last;
    last.seq = 1 + n % 40;
    last.senderId = n % 4 == 0 ? bench::kMe : 1000 + n;
    last.createdAt = bench::at(n);
    if (n % 11 == 0) {
        last.media = {{chats::ChatMediaKind::image, std::nullopt}};
    } else {
        last.text = arrivingText(static_cast<int>(n));
    }
    r.lastMessage = last;
    r.lastSeq = last.seq;
    r.myLastReadSeq = n % 3 == 0 ? last.seq - 1 : last.seq;
    r.updatedAt = bench::at(n);
    return r;
}

void seedLocalRooms(const chats::ChatStorePtr& store, int count) {
    await(store->write([count](chats::ChatStore& s) {
        core::db::Transaction transaction(s.database());
        for (qint64 n = 1; n <= count; ++n) {
            s.upsertRoom(localRoom(n));
        }
        transaction.commit();
    }),
          600'000);
}

// The UI thread's longest gap between two beats of a 5 ms timer: how long it was stalled.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double gap = msSince(since_);
            longest_ = std::max(longest_, gap);
            over50_ += gap > 50 ? 1 : 0;
            since_.restart();
        });
        since_.start();
        timer_.start();
    }
    double longestMs() const { return longest_; }
    int over50() const { return over50_; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    double longest_ = 0;
    int over50_ = 0;
};

// Posts texts on the server's own thread, from a timer there: `count` messages, one every
// `period` (zero: one per turn of the server's loop, as fast as it goes), round the rooms,
// each from a member of its room.
struct Pacer {
    std::atomic<int> posted{0};
    std::mutex mutex;
    QString lastId;
};

struct Target {
    qint64 roomId = 0;
    qint64 sender = 0;
};

std::shared_ptr<Pacer> startPosting(EngineWorld& world, std::vector<Target> targets, int count,
                                    std::chrono::microseconds period, QTimer*& timerOut) {
    auto pacer = std::make_shared<Pacer>();
    timerOut = world.onServer([&](devserver::DevServer& server) {
        auto* timer = new QTimer;
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(period.count() == 0 ? 0 : 1);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QObject::connect(
            timer, &QTimer::timeout, timer, [&server, pacer, clock, timer, targets, count, period] {
                const int due =
                    period.count() == 0
                        ? pacer->posted + 1
                        : static_cast<int>(clock->nsecsElapsed() / 1000 / period.count()) + 1;
                while (pacer->posted < std::min(due, count)) {
                    const int n = pacer->posted;
                    // Each message a moment after the one before, as on a real clock: its
                    // room moves to the top of the list.
                    server.clock().advance(1);
                    const Target& to = targets[static_cast<size_t>(n) % targets.size()];
                    const QString id = server.chats().post(to.sender, to.roomId, arrivingText(n));
                    {
                        const std::lock_guard lock(pacer->mutex);
                        pacer->lastId = id;
                    }
                    ++pacer->posted;
                }
                if (pacer->posted >= count) {
                    timer->stop();
                }
            });
        timer->start();
        return timer;
    });
    return pacer;
}

// The chats list's model changes: rows repainted through dataChanged, and resets or layout
// changes, each of which repaints every visible row.
struct ListChanges {
    long rows = 0;
    int resets = 0;
    int layouts = 0;
    int moved = 0;
    std::vector<QMetaObject::Connection> connections;

    explicit ListChanges(QAbstractItemModel* model) {
        connections.push_back(QObject::connect(
            model, &QAbstractItemModel::dataChanged,
            [this](const QModelIndex& a, const QModelIndex& b) { rows += b.row() - a.row() + 1; }));
        connections.push_back(
            QObject::connect(model, &QAbstractItemModel::modelReset, [this] { ++resets; }));
        connections.push_back(
            QObject::connect(model, &QAbstractItemModel::layoutChanged, [this] { ++layouts; }));
        connections.push_back(
            QObject::connect(model, &QAbstractItemModel::rowsMoved, [this] { ++moved; }));
    }
    ~ListChanges() {
        for (const auto& c : connections) {
            QObject::disconnect(c);
        }
    }
};

// The screens the way the wide window shows them, over one engine.
struct Screens {
    Screens(chats::ChatEngine& engine, std::shared_ptr<core::Clock> clock, qint64 roomId,
            bool withList) {
        auto shared = std::shared_ptr<chats::ChatEngine>(&engine, [](chats::ChatEngine*) {});
        container = std::make_unique<core::ServiceContainer>(std::vector<core::Override>{
            chats::chatEngineProvider.overrideWithValue(shared),
            chats::isSignedInProvider.overrideWithValue(std::make_shared<bool>(false)),
            core::sharedPreferencesProvider.overrideWithValue(
                std::shared_ptr<core::Preferences>(core::Preferences::inMemory())),
            core::clockProvider.overrideWithValue(clock)});
        theme = std::make_unique<ui::ThemeController>(*clock, false);
        scope = std::make_unique<ui::UiScope>(*theme, std::make_shared<core::EnglishTexts>());
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        scope->attach(window.get());
        auto* layout = new QHBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        if (withList) {
            chatsList = new chats::ChatsScreen(*container, navigator);
            chatsList->setFixedWidth(400);
            layout->addWidget(chatsList);
        }
        room = new chats::ChatRoomScreen(*container, navigator, roomId);
        layout->addWidget(room);
        window->show();
        QApplication::processEvents();
    }
    ~Screens() {
        window.reset();
        QCoreApplication::processEvents();
    }
    int reads() const { return room->state().wholeReads() + room->state().followedReads(); }
    void paint() {
        room->list()->viewport()->repaint();
        if (chatsList) {
            chatsList->list()->viewport()->repaint();
        }
    }

    std::unique_ptr<core::ServiceContainer> container;
    RecordingNavigator navigator{QStringLiteral("/home/chats")};
    std::unique_ptr<ui::ThemeController> theme;
    std::unique_ptr<ui::UiScope> scope;
    std::unique_ptr<QWidget> window;
    chats::ChatsScreen* chatsList = nullptr;
    chats::ChatRoomScreen* room = nullptr;
};

struct LiveRooms {
    qint64 open = 0;
    std::vector<Target> others;
};

// Ann's account: the store of many rooms, her engine online, the screens open.
struct AccountWorld {
    AccountWorld()
        : world(ServerThread::own)
        , ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"))
        , bob(world, QStringLiteral("bob@example.com"), QStringLiteral("Bob")) {
        serverPinned = world.onServer([](devserver::DevServer&) {
            return bench::pinThisThreadFromEnv("ORBELIN_BENCH_SERVER_CORES");
        });
        live = world.onServer([this](devserver::DevServer& server) {
            LiveRooms made;
            auto& chats = server.chats();
            made.open =
                chats.createGroup(QStringLiteral("The open room"), bob.userId, {ann.userId});
            for (int i = 1; i < kLiveRooms; ++i) {
                Target room;
                if (i % 3 == 0) {
                    room.sender =
                        server.auth().createUser({QStringLiteral("peer%1@example.com").arg(i),
                                                  QStringLiteral("Peer %1").arg(i),
                                                  {},
                                                  {}});
                    room.roomId = chats.openDirect(ann.userId, room.sender);
                } else {
                    room.sender = bob.userId;
                    room.roomId = chats.createGroup(QStringLiteral("Group %1").arg(i), bob.userId,
                                                    {ann.userId});
                }
                made.others.push_back(room);
                for (int n = 0; n < 5; ++n) {
                    chats.post(room.sender, room.roomId, arrivingText(i * 5 + n));
                }
            }
            devserver::seedHistory(chats, made.open, {bob.userId, ann.userId}, kStoredHistory);
            return made;
        });
        // The open room's long history, as the app stored it from the server before.
        const std::vector<core::Json> stored = world.onServer([this](devserver::DevServer& s) {
            std::vector<core::Json> out;
            for (const auto& m : s.chats().state().room(live.open)->messages) {
                out.push_back(s.chats().state().messageJson(m, ann.userId));
            }
            return out;
        });
        for (size_t from = 0; from < stored.size(); from += 5'000) {
            std::vector<chats::ChatMessage> rows;
            for (size_t i = from; i < std::min(stored.size(), from + 5'000); ++i) {
                rows.push_back(chats::ChatMessage::fromJson(stored[i], live.open));
                rows.back().status = chats::MessageStatus::sent;
            }
            await(ann.store()->upsertMessages(live.open, std::move(rows)), 600'000);
        }
        world.onServer([this](devserver::DevServer& server) {
            for (int n = 0; n < kHistory; ++n) {
                server.chats().post(bob.userId, live.open, arrivingText(n));
            }
            return true;
        });
        seedLocalRooms(ann.store(), roomCount() - kLiveRooms);
        await(ann.e().reloadRooms(), 600'000);
        if (!ann.connect() || !pumpUntil([this] { return synced(); }, 600'000)) {
            return;
        }
        screens = std::make_unique<Screens>(ann.e(), world.clock, live.open, true);
        ready =
            pumpUntil([this] { return screens->room->state().messages().size() >= 50; }, 120'000) &&
            ann.settle();
        screens->paint();
        // The floor's store: the same account in a file of its own.
        const QString path = world.dir.filePath(QStringLiteral("alone.db"));
        const QString outbox = world.dir.filePath(QStringLiteral("alone_outbox"));
        QDir().mkpath(outbox);
        alone = await(chats::AsyncChatStore::open(world.factory, path, outbox, ann.userId));
        seedLocalRooms(alone, roomCount() - kLiveRooms);
    }
    ~AccountWorld() {
        screens.reset();
        if (alone) {
            await(alone->close());
        }
    }
    bool synced() {
        const auto& rooms = ann.e().rooms();
        int liveSeen = 0;
        for (const chats::ChatRoom& r : rooms) {
            liveSeen += r.id < kLocalBase ? 1 : 0;
        }
        return liveSeen == kLiveRooms && ann.room(live.open) &&
               ann.room(live.open)->lastSeq >= kStoredHistory + kHistory;
    }
    // Posts `count` messages and waits until the server sent them all and `shown` holds (false
    // when it did not within ten minutes).
    bool post(std::vector<Target> rooms, int count, std::chrono::microseconds period,
              const std::function<bool()>& shown) {
        QTimer* timer = nullptr;
        auto pacer = startPosting(world, std::move(rooms), count, period, timer);
        const bool done = pumpUntil([&] { return pacer->posted >= count && shown(); }, 600'000);
        world.onServer([timer](devserver::DevServer&) { delete timer; });
        return done;
    }

    EngineWorld world;
    EngineUser ann;
    EngineUser bob;
    LiveRooms live;
    bool serverPinned = false;
    bool ready = false;
    std::unique_ptr<Screens> screens;
    chats::ChatStorePtr alone;
    int aloneRuns = 0;
};

std::unique_ptr<AccountWorld>& accountSlot() {
    static std::unique_ptr<AccountWorld> slot;
    return slot;
}

// The account, made on first use; null (and the benchmark skipped) when it did not come
// online.
AccountWorld* readyAccount(benchmark::State& state) {
    if (!accountSlot()) {
        QElapsedTimer timer;
        timer.start();
        accountSlot() = std::make_unique<AccountWorld>();
        std::fprintf(stderr, "account of %d rooms ready in %.1f s\n", roomCount(),
                     msSince(timer) / 1000);
    }
    if (!accountSlot()->ready) {
        state.SkipWithError("the account did not come online");
        return nullptr;
    }
    return accountSlot().get();
}

double cpuMsOf(const std::map<std::string, bench::ThreadTimes>& times, const char* thread) {
    const auto it = times.find(thread);
    return it == times.end() ? 0.0 : it->second.cpuMs;
}

void BM_OtherRoomsArrive(benchmark::State& state) {
    constexpr int kMessages = 1000;
    AccountWorld* account = readyAccount(state);
    if (!account) {
        return;
    }
    AccountWorld& a = *account;
    chats::ChatEngine& engine = a.ann.e();
    for (auto _ : state) {
        const int readsBefore = a.screens->reads();
        const int wholeBefore = a.screens->room->state().wholeReads();
        ListChanges list(a.screens->chatsList->list()->model());
        const auto* tiles =
            qobject_cast<chats::RoomTileDelegate*>(a.screens->chatsList->list()->itemDelegate());
        const long drawnBefore = tiles ? tiles->rowsDrawn() : 0;
        std::vector<double> perMessage;
        int arrived = 0;
        double lastCpu = threadCpuMs();
        const auto counting = QObject::connect(&engine, &chats::ChatEngineCore::incomingMessage,
                                               [&](const chats::IncomingMessageEvent& e) {
                                                   if (e.roomId == a.live.open) {
                                                       return;
                                                   }
                                                   const double now = threadCpuMs();
                                                   perMessage.push_back(now - lastCpu);
                                                   lastCpu = now;
                                                   ++arrived;
                                               });
        Heartbeat heartbeat;
        const bench::ThreadClock threads;
        QElapsedTimer wall;
        wall.start();
        const bool all = a.post(a.live.others, kMessages, std::chrono::microseconds(5000),
                                [&] { return arrived >= kMessages; });
        const double lagMs = msSince(wall) - kMessages * 5.0;
        a.ann.settle();
        a.screens->paint();
        const auto times = threads.elapsed();
        QObject::disconnect(counting);
        state.SetIterationTime(msSince(wall) / 1000);
        // Per message that arrived: when the client falls too far behind, the wait ends first.
        const double per = std::max(arrived, 1);
        state.counters["rooms"] = roomCount();
        state.counters["arrived"] = arrived;
        state.counters["all_arrived"] = all ? 1 : 0;
        state.counters["open_room_reads"] = a.screens->reads() - readsBefore;
        state.counters["open_room_whole_reads"] =
            a.screens->room->state().wholeReads() - wholeBefore;
        state.counters["ui_cpu_ms_per_msg_p50"] = percentile(perMessage, 0.5);
        state.counters["ui_cpu_ms_per_msg_p95"] = percentile(perMessage, 0.95);
        state.counters["ui_cpu_ms_per_msg_max"] = percentile(perMessage, 1.0);
        state.counters["ui_cpu_ms_per_msg_mean"] = cpuMsOf(times, "main") / per;
        state.counters["store_cpu_ms_per_msg_mean"] = cpuMsOf(times, "chat store") / per;
        state.counters["server_cpu_ms_per_msg_mean"] = cpuMsOf(times, "dev-server") / per;
        state.counters["list_rows_changed_per_msg"] = static_cast<double>(list.rows) / per;
        state.counters["list_rows_drawn_per_msg"] =
            tiles ? static_cast<double>(tiles->rowsDrawn() - drawnBefore) / per : 0;
        state.counters["list_resets_per_msg"] =
            static_cast<double>(list.resets + list.layouts) / per;
        state.counters["list_visible_rows"] =
            a.screens->chatsList->list()->viewport()->height() / 72.0;
        state.counters["ui_stall_max_ms"] = heartbeat.longestMs();
        state.counters["ui_stalls_over_50ms"] = heartbeat.over50();
        state.counters["behind_at_end_ms"] = lagMs;
        state.counters["server_on_own_cores"] = a.serverPinned ? 1 : 0;
    }
}

void BM_OpenRoomBurst(benchmark::State& state) {
    constexpr int kMessages = 2000;
    AccountWorld* account = readyAccount(state);
    if (!account) {
        return;
    }
    AccountWorld& a = *account;
    const qint64 open = a.live.open;
    for (auto _ : state) {
        const int wholeBefore = a.screens->room->state().wholeReads();
        const int followedBefore = a.screens->room->state().followedReads();
        const qint64 lastSeqBefore = a.ann.room(open)->lastSeq;
        Heartbeat heartbeat;
        const bench::ThreadClock threads;
        QElapsedTimer wall;
        wall.start();
        QString lastId;
        double serverDoneMs = 0;
        std::shared_ptr<Pacer> running;
        bool shownAll = false;
        {
            QTimer* timer = nullptr;
            running = startPosting(a.world, {{open, a.bob.userId}}, kMessages,
                                   std::chrono::microseconds(0), timer);
            shownAll = pumpUntil(
                [&] {
                    if (serverDoneMs == 0 && running->posted >= kMessages) {
                        serverDoneMs = msSince(wall);
                        const std::lock_guard lock(running->mutex);
                        lastId = running->lastId;
                    }
                    const auto& shown = a.screens->room->state().messages();
                    return !lastId.isEmpty() && !shown.empty() && shown.back().id == lastId;
                },
                600'000);
            a.screens->room->list()->viewport()->repaint();
            a.world.onServer([timer](devserver::DevServer&) { delete timer; });
        }
        const double endToEndMs = msSince(wall);
        const auto times = threads.elapsed();
        const double stallMs = heartbeat.longestMs();
        const int stalls = heartbeat.over50();
        const int whole = a.screens->room->state().wholeReads() - wholeBefore;
        const int followed = a.screens->room->state().followedReads() - followedBefore;
        a.ann.settle();

        // The floor: the same rows straight into a store of the same size, each message one
        // write as each frame is, queued while the one before runs.
        std::vector<chats::ChatMessage> rows;
        for (chats::ChatMessage& m : a.ann.messages(open, kMessages + 100)) {
            if (m.seq && *m.seq > lastSeqBefore) {
                rows.push_back(std::move(m));
            }
        }
        const qint64 aloneRoom = kLocalBase + roomCount() + ++a.aloneRuns;
        chats::ChatRoom record = *a.ann.room(open);
        record.id = aloneRoom;
        await(a.alone->upsertRoom(record));
        std::vector<chats::ChatMessage> history;
        for (chats::ChatMessage& m : a.ann.messages(open, kStoredHistory + kHistory + kMessages)) {
            if (m.seq && *m.seq <= lastSeqBefore) {
                m.roomId = aloneRoom;
                m.id = QStringLiteral("a%1-").arg(aloneRoom) + m.id.value_or(QString());
                m.clientId = QStringLiteral("a%1-").arg(aloneRoom) + m.clientId;
                history.push_back(std::move(m));
            }
        }
        await(a.alone->upsertMessages(aloneRoom, std::move(history)), 600'000);
        for (chats::ChatMessage& m : rows) {
            m.roomId = aloneRoom;
            m.id = QStringLiteral("a%1-").arg(aloneRoom) + m.id.value_or(QString());
            m.clientId = QStringLiteral("a%1-").arg(aloneRoom) + m.clientId;
        }
        const size_t written = rows.size();
        QElapsedTimer floor;
        floor.start();
        std::optional<QCoro::Task<chats::ChatChangeSet>> writing;
        for (chats::ChatMessage& m : rows) {
            auto write = a.alone->upsertMessages(aloneRoom, {std::move(m)});
            if (writing) {
                await(std::move(*writing));
            }
            writing.emplace(std::move(write));
        }
        if (writing) {
            await(std::move(*writing));
        }
        const double floorMs = msSince(floor);

        state.SetIterationTime(endToEndMs / 1000);
        state.counters["rooms"] = roomCount();
        state.counters["messages"] = static_cast<double>(written);
        state.counters["all_shown"] = shownAll ? 1 : 0;
        state.counters["shown_all_ms"] = endToEndMs;
        state.counters["server_sent_all_ms"] = serverDoneMs;
        state.counters["store_alone_ms"] = floorMs;
        state.counters["ratio_to_store_alone"] = floorMs > 0 ? endToEndMs / floorMs : 0;
        state.counters["ui_stall_max_ms"] = stallMs;
        state.counters["ui_stalls_over_50ms"] = stalls;
        state.counters["whole_reads"] = whole;
        state.counters["followed_reads"] = followed;
        state.counters["ui_cpu_ms_per_msg"] = cpuMsOf(times, "main") / kMessages;
        state.counters["store_cpu_ms_per_msg"] = cpuMsOf(times, "chat store") / kMessages;
        state.counters["server_on_own_cores"] = a.serverPinned ? 1 : 0;
    }
}

void BM_UploadInOpenRoom(benchmark::State& state) {
    constexpr qint64 kBytes = 50LL * 1024 * 1024;
    for (auto _ : state) {
        auto clock = std::make_shared<core::SystemClock>();
        SendingWorld w(true, clock);
        seedLocalRooms(w.store, roomCount() - 1);
        await(w.engine->reloadRooms(), 600'000);
        if (!w.connect()) {
            state.SkipWithError("no connection to the dev server");
            return;
        }
        Screens screens(*w.engine, clock, w.roomId, false);
        pumpUntil([&] { return screens.room->state().room().has_value(); });
        chats::ChatRoomScreenState& room = screens.room->state();

        int uploadsChanged = 0;
        const auto counting = QObject::connect(
            w.engine.get(), &chats::ChatEngineCore::uploadsChanged, [&] { ++uploadsChanged; });
        std::vector<double> rebinds;  // ms from the start, one per rebind of a row
        QElapsedTimer wall;
        const auto rebinding = QObject::connect(
            screens.room->list()->model(), &ui::VirtualRowModel::rowsUpdated, [&](int, int count) {
                for (int i = 0; i < count; ++i) {
                    rebinds.push_back(msSince(wall));
                }
            });
        const int wholeBefore = room.wholeReads();
        const int followedBefore = room.followedReads();
        chats::SendTextOptions options;
        options.attachments = {
            w.prepared(QStringLiteral("archive.bin"), kBytes, chats::ChatMediaKind::file)};
        wall.start();
        w.sendText(QStringLiteral("the archive"), options);
        const bool sent = pumpUntil(
            [&] { return w.serverMessages().size() == 1 && w.pending().empty(); }, 600'000);
        const double uploadMs = msSince(wall);
        QObject::disconnect(counting);
        QObject::disconnect(rebinding);
        if (!sent) {
            state.SkipWithError("the upload did not finish");
            return;
        }
        // The most rebinds within any one frame's span.
        const double frame = static_cast<double>(ui::kFrameTime.count());
        size_t most = 0;
        for (size_t i = 0, j = 0; i < rebinds.size(); ++i) {
            while (rebinds[i] - rebinds[j] >= frame) {
                ++j;
            }
            most = std::max(most, i - j + 1);
        }
        state.SetIterationTime(uploadMs / 1000);
        state.counters["upload_ms"] = uploadMs;
        state.counters["upload_mb_per_s"] = 50.0 * 1000 / uploadMs;
        state.counters["uploads_changed"] = uploadsChanged;
        state.counters["row_rebinds"] = static_cast<double>(rebinds.size());
        state.counters["rebinds_in_one_frame_max"] = static_cast<double>(most);
        state.counters["whole_reads"] = room.wholeReads() - wholeBefore;
        state.counters["followed_reads"] = room.followedReads() - followedBefore;
    }
}

}  // namespace

BENCHMARK(BM_OtherRoomsArrive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenRoomBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadInOpenRoom)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::registerAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    accountSlot().reset();
    benchmark::Shutdown();
    return 0;
}
