// The chats list, offscreen at 1280×800, by wall clock: the real ChatsScreen over a real
// engine and store holding 2,000 rooms of mixed kinds, previews, drafts and badges. Each
// step runs up to a synchronous repaint: the rebuild after an engine notification (every
// room named as changed), a search keystroke, a chip change, and wheel steps from the top
// to the bottom and back. Counters: the slowest step, the 99th percentile and the first step,
// by wall clock and by the UI thread's CPU time.
#include "bench_steps.h"
#include "chats_engine/sending_world.h"
#include "core/files/files_providers.h"
#include "core/files/preferences.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/list/signed_in.h"
#include "features/chats/list/widgets/chats_head.h"
#include "features/chats/list/widgets/chats_screen.h"
#include "features/chats/list/widgets/room_list_view.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace orbelin;

namespace {

constexpr int kRooms = 2'000;

struct NowhereNavigator final : ui::Navigator {
    void go(const QString&, std::any) override {}
    void push(const QString&, std::any) override {}
    void pop() override {}
    bool canPop() const override { return false; }
    QString location() const override { return {}; }
};

chats::ChatRoom mixedRoom(int i, qint64 me, core::Timestamp now) {
    chats::ChatRoom room;
    room.id = 10'000 + i;
    room.kind = i % 7 == 0 ? chats::ChatKind::channel
                           : (i % 3 == 0 ? chats::ChatKind::group : chats::ChatKind::direct);
    room.myRole = chats::MemberRole::member;
    room.updatedAt = now.plus(-std::chrono::minutes(i));
    if (room.kind == chats::ChatKind::direct) {
        chats::PeerUser peer;
        peer.id = 50'000 + i;
        peer.displayName = QStringLiteral("Person %1 Surname").arg(i);
        peer.online = i % 5 == 0;
        peer.bot = i % 97 == 0;
        room.peer = peer;
    } else {
        room.name = QStringLiteral("Team %1 of the project").arg(i);
        for (int m = 0; m < 6; ++m) {
            chats::RoomMember member;
            member.id = 60'000 + m;
            member.displayName = QStringLiteral("Member %1").arg(m);
            room.members.push_back(member);
        }
    }
    chats::LastMessagePreview last;
    last.seq = 20;
    last.senderId = i % 4 == 0 ? me : 60'000 + i % 6;
    last.createdAt = room.updatedAt;
    if (i % 11 == 0) {
        last.media = {{chats::ChatMediaKind::image, std::nullopt},
                      {chats::ChatMediaKind::video, std::nullopt}};
    } else {
        last.text =
            QStringLiteral("A message of some length about item %1, with a few words").arg(i);
    }
    last.deleted = i % 29 == 0;
    room.lastMessage = last;
    room.lastSeq = 20;
    room.myLastReadSeq = i % 3 == 0 ? 12 : 20;
    room.markedUnread = i % 17 == 0;
    if (i % 13 == 0) {
        room.draft = QStringLiteral(R"({"text":"draft  number %1","mentions":[]})").arg(i);
    }
    if (i % 19 == 0) {
        room.mutedUntil = QStringLiteral("forever");
    }
    if (i < 4) {
        room.pinnedAt = now;
    }
    if (i % 50 == 49) {
        room.archivedAt = now;
    }
    return room;
}

struct World {
    test::SendingWorld chat{false};
    std::shared_ptr<chats::ChatEngine> engine;
    std::unique_ptr<core::ServiceContainer> container;
    NowhereNavigator navigator;
    ui::ThemeController theme{chat.api.clock, false};
    ui::UiScope scope{theme, std::make_shared<core::EnglishTexts>()};
    QWidget window;
    chats::ChatsScreen* screen = nullptr;

    World() {
        const qint64 me = chat.api.userId;
        const core::Timestamp now = chat.api.clock.now();
        for (int i = 0; i < kRooms; ++i) {
            test::await(chat.store->upsertRoom(mixedRoom(i, me, now)));
        }
        test::await(chat.engine->reloadRooms());
        engine = std::shared_ptr<chats::ChatEngine>(chat.engine.get(), [](chats::ChatEngine*) {});
        container = std::make_unique<core::ServiceContainer>(std::vector<core::Override>{
            chats::chatEngineProvider.overrideWithValue(engine),
            // Signed out for the bell: no friend requests are fetched while timing.
            chats::isSignedInProvider.overrideWithValue(std::make_shared<bool>(false)),
            core::sharedPreferencesProvider.overrideWithValue(
                std::shared_ptr<core::Preferences>(core::Preferences::inMemory())),
            core::clockProvider.overrideWithValue(
                std::shared_ptr<core::Clock>(&chat.api.clock, [](core::Clock*) {}))});
        window.resize(1280, 800);
        scope.attach(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new chats::ChatsScreen(*container, navigator);
        layout->addWidget(screen);
        window.show();
        QApplication::processEvents();
        frame();
    }
    ~World() { delete screen; }

    void frame() { paintFrame(window); }
};

World& world() {
    static World* shared = new World();  // built once: 2,000 rooms take a while to store
    return *shared;
}

void report(benchmark::State& state, const StepTimes& steps) {
    steps.report(state);
    state.counters["rooms"] = static_cast<double>(world().engine->rooms().size());
}

template <typename Step>
void timed(benchmark::State& state, Step step) {
    World& w = world();
    StepTimes steps;
    for (auto _ : state) {
        steps.start();
        step(w);
        w.frame();
        steps.stop();
    }
    report(state, steps);
}

// Every room's revision moved and each room is named as changed, so the listeners hear of
// all of them (a bare revision bump names no room and announces nothing).
void everyRoomChanged(benchmark::State& state) {
    timed(state, [](World& w) {
        for (const chats::ChatRoom& room : w.engine->rooms()) {
            w.engine->bumpRevision(room.id);
        }
        w.engine->notifyListeners();
        QCoreApplication::sendPostedEvents(w.engine.get());
    });
}
BENCHMARK(everyRoomChanged)->Unit(benchmark::kMillisecond)->Iterations(300);

void searchKeystroke(benchmark::State& state) {
    int n = 0;
    timed(state, [&n](World& w) {
        QLineEdit* search = w.screen->searchEditor();
        if (n++ % 2 == 0) {
            QTest::keyClick(search, Qt::Key_1);
        } else {
            QTest::keyClick(search, Qt::Key_Backspace);
        }
    });
    // Put back, and painted: the next benchmark starts from a settled screen.
    world().screen->searchEditor()->clear();
    world().frame();
}
BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(300);

void chipChange(benchmark::State& state) {
    int n = 0;
    timed(state, [&n](World& w) {
        static const chats::ChatsFilter order[] = {
            chats::ChatsFilter::unread, chats::ChatsFilter::groups, chats::ChatsFilter::all};
        QAbstractButton* chip = w.screen->head()->filters->chip(order[n++ % 3]);
        QTest::mouseClick(chip, Qt::LeftButton);
    });
    world().screen->setFilter(chats::ChatsFilter::all);
    world().frame();
}
BENCHMARK(chipChange)->Unit(benchmark::kMillisecond)->Iterations(300);

void wheelScroll(benchmark::State& state) {
    World& w = world();
    QWidget* viewport = w.screen->list()->viewport();
    QScrollBar* bar = w.screen->list()->verticalScrollBar();
    bar->setValue(0);
    w.frame();
    int direction = -120;
    StepTimes steps;
    for (auto _ : state) {
        steps.start();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, direction),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        w.frame();
        steps.stop();
        if (bar->value() >= bar->maximum() || (direction > 0 && bar->value() <= 0)) {
            direction = -direction;
        }
    }
    report(state, steps);
}
// 2,000 rows of 72 px are about 2,400 wheel notches of 60 px: top to bottom and back.
BENCHMARK(wheelScroll)->Unit(benchmark::kMillisecond)->Iterations(5'000);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::registerAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
