#pragma once

// A signed-in account's ChatsScreen in a real window (offscreen), over a real engine and
// store against the in-process dev server, on virtual time.
#include "chats_engine/sending_world.h"
#include "core/api/api_providers.h"
#include "core/files/files_providers.h"
#include "core/files/preferences.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "devserver/controls/chat_list_seed.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/list/new_conversation.h"
#include "features/chats/list/signed_in.h"
#include "features/chats/list/widgets/chats_head.h"
#include "features/chats/list/widgets/chats_screen.h"
#include "features/chats/list/widgets/room_list_model.h"
#include "features/chats/list/widgets/room_list_view.h"
#include "support/navigation/recording_navigator.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/ui_scope.h"

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::test {

// What a test changes before the screen is built.
struct ChatsWorldSetup {
    // False: the screen comes up over a new engine on the store that holds the rooms, one
    // that has not read them yet (as at start).
    bool roomsRead = true;
    // Paths whose screens do not exist (the navigator's hasScreen).
    QStringList missingScreens;
};

struct ChatsWorld {
    explicit ChatsWorld(bool seed = true, QSize size = QSize(800, 580), bool dark = false,
                        bool mongolian = false, int moreRooms = 0, ChatsWorldSetup setup = {}) {
        // The dev server stamps messages with the real time: the list's clock agrees.
        chat.api.clock.setNow(core::Timestamp::now());
        theme.jumpTo(dark);
        if (mongolian) {
            scope.setTexts(std::make_shared<core::MongolianTexts>());
        }
        if (seed) {
            rooms = devserver::seedChatList(chat.server().auth(), chat.chats(), chat.api.userId);
            devserver::seedManyRooms(chat.server().auth(), chat.chats(), chat.api.userId,
                                     moreRooms);
        }
        QVERIFY(chat.connect());
        waitForRooms();
        if (!setup.roomsRead) {
            chat.makeEngine();
        }
        engine = std::shared_ptr<chats::ChatEngine>(chat.engine.get(), [](chats::ChatEngine*) {});
        navigator.missing = setup.missingScreens;
        container = std::make_unique<core::ServiceContainer>(std::vector<core::Override>{
            chats::chatEngineProvider.overrideWithValue(engine),
            core::apiClientProvider.overrideWithValue(
                std::shared_ptr<core::ApiClient>(chat.api.api.get(), [](core::ApiClient*) {})),
            chats::isSignedInProvider.overrideWithValue(std::make_shared<bool>(true)),
            core::sharedPreferencesProvider.overrideWithValue(
                std::shared_ptr<core::Preferences>(core::Preferences::inMemory())),
            core::clockProvider.overrideWithValue(
                std::shared_ptr<core::Clock>(&chat.api.clock, [](core::Clock*) {})),
            // "New chat" opens the sheet's feature; here it is counted.
            chats::newConversationOpenerProvider.overrideWithValue(
                std::make_shared<chats::NewConversationOpener>(
                    [this](QWidget*, ui::Navigator&) { ++newChatsOpened; }))});
        window.resize(size);
        scope.attach(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new chats::ChatsScreen(*container, navigator);
        layout->addWidget(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settle();
    }

    ~ChatsWorld() {
        delete screen;
        QCoreApplication::processEvents();
    }

    // The first sync is in (connect() waited for it) and its rooms are listed.
    void waitForRooms() { QVERIFY(chat.settle()); }
    void settle() {
        chat.settle();
        QApplication::processEvents();
    }
    // Waits (real time, for the store thread and the socket) until the condition holds.
    bool until(const std::function<bool()>& condition) {
        return pumpUntil([&] {
            QApplication::processEvents();
            return condition();
        });
    }

    chats::RoomListView* list() const { return screen->list(); }
    chats::RoomListModel* model() const { return screen->model(); }
    chats::ChatsHead* head() const { return screen->head(); }
    QList<qint64> shownIds() const {
        QList<qint64> ids;
        for (const chats::ChatRoom& room : model()->rooms()) {
            ids.append(room.id);
        }
        return ids;
    }
    QSet<qint64> shownSet() const {
        const QList<qint64> ids = shownIds();
        return QSet<qint64>(ids.begin(), ids.end());
    }
    QList<qint64> engineIds(bool archived = false) const {
        QList<qint64> ids;
        for (const chats::ChatRoom& room : chat.engine->rooms()) {
            if (room.archivedAt.has_value() == archived) {
                ids.append(room.id);
            }
        }
        return ids;
    }
    std::optional<chats::ChatRoom> engineRoom(qint64 id) const {
        for (const chats::ChatRoom& room : chat.engine->rooms()) {
            if (room.id == id) {
                return room;
            }
        }
        return std::nullopt;
    }
    QStringList partsOf(qint64 id) const {
        return model()->indexOfRoom(id).data(chats::RoomListModel::PartKeysRole).toStringList();
    }
    // The row's centre in the list's viewport, scrolled into view first.
    QPoint rowCentre(qint64 id) const {
        list()->scrollTo(model()->indexOfRoom(id));
        QApplication::processEvents();
        return list()->visualRect(model()->indexOfRoom(id)).center();
    }
    void click(qint64 id, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(list()->viewport(), button, {}, rowCentre(id));
        QApplication::processEvents();
    }
    template <typename W>
    W* visible(const char* key) const {
        for (W* w : window.findChildren<W*>(QLatin1String(key))) {
            if (w->isVisibleTo(&window)) {
                return w;
            }
        }
        return nullptr;
    }
    QString snack() const { return snacks->isShowing() ? snacks->currentText() : QString(); }
    int requests(const char* method, const QString& path) {
        return chat.server().requests().count(QLatin1String(method), path);
    }

    SendingWorld chat{false};
    devserver::ChatListSeed rooms;
    std::shared_ptr<chats::ChatEngine> engine;
    std::unique_ptr<core::ServiceContainer> container;
    RecordingNavigator navigator;
    int newChatsOpened = 0;
    int opened() const {
        return static_cast<int>(navigator.calls.filter(QStringLiteral("go ")).size());
    }
    ui::ThemeController theme{chat.api.clock, false};
    ui::UiScope scope{theme, std::make_shared<core::EnglishTexts>()};
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    ui::SnackBarHost* snacks = new ui::SnackBarHost(chat.api.clock, &window);
    chats::ChatsScreen* screen = nullptr;
};

}  // namespace orbelin::test
