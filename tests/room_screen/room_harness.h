/*
 * Assembles the fixture the room tests stand on and takes it apart again. The constructor lends
 * the world's engine, clock and API client to the service container, then builds the window with
 * its theme, language scope and snack bar. open() puts a screen into the window's layout and lets
 * pending work settle; a test then finds widgets by object name, clicks or types, and polls with
 * waitFor(). What the container borrows belongs to the world, which has to outlive it.
 */
#pragma once

// The conversation screen hosted as the router hosts it: a window with the theme and
// language scope and a snack bar, a container whose chat engine is a real one against the
// in-process dev server (TLS, WebSocket), on virtual time, and a recording navigator.
#include "../chats_engine/sending_world.h"
#include "core/api/api_providers.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "features/chats/bubble/widgets/message_bubble.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/room/room/room_screen_state.h"
#include "features/chats/room/widgets/chat_room_screen.h"
#include "features/chats/room/widgets/composer_area.h"
#include "support/navigation/recording_navigator.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/ui_scope.h"
#include "ui/widgets/virtual_row_list/virtual_row_list.h"
#include "ui/widgets/virtual_row_list/virtual_row_model.h"

#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::test {

struct RoomHarness {
    explicit RoomHarness(bool mongolian = false, std::vector<core::Override> overrides = {}) {
        auto* engine = world.engine.get();
        // The deleter does nothing, since the world owns the engine, as it does the clock and the
        // API client lent below. An ordinary deleter would free them a second time when the
        // container goes.
        overrides.push_back(chats::chatEngineProvider.overrideWith([engine](core::Ref&) {
            return std::shared_ptr<chats::ChatEngine>(engine, [](auto*) {});
        }));
        overrides.push_back(core::clockProvider.overrideWithValue(
            std::shared_ptr<core::Clock>(&world.api.clock, [](core::Clock*) {})));
        overrides.push_back(core::apiClientProvider.overrideWithValue(
            std::shared_ptr<core::ApiClient>(world.api.api.get(), [](core::ApiClient*) {})));
        container = std::make_unique<core::ServiceContainer>(std::move(overrides));
        theme = std::make_unique<ui::ThemeController>(world.api.clock, false);
        std::shared_ptr<const core::AppLocalizations> texts;
        if (mongolian) {
            texts = std::make_shared<core::MongolianTexts>();
        } else {
            texts = std::make_shared<core::EnglishTexts>();
        }
        scope = std::make_unique<ui::UiScope>(*theme, texts);
        window = std::make_unique<QWidget>();
        window->resize(700, 900);
        scope->attach(window.get());
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
        snacks = new ui::SnackBarHost(world.api.clock, window.get());
    }

    // The order counts. The window goes first, as its screens were built on the container; objects
    // left to deleteLater() are then removed by hand, since no event loop returns here to do it.
    // settle() lets work in progress finish while engine and container still exist, and then the
    // container goes.
    ~RoomHarness() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        world.settle();
        container.reset();
    }

    // The window owns the screen through its layout, so the pointer holds until close() or the
    // harness's end.
    chats::ChatRoomScreen* open(qint64 roomId, chats::RoomScreenHooks hooks = {}) {
        auto* screen = new chats::ChatRoomScreen(*container, navigator, roomId, std::move(hooks));
        window->layout()->addWidget(screen);
        window->show();
        world.settle();
        return screen;
    }
    void close(chats::ChatRoomScreen* screen) {
        delete screen;
        world.settle();
    }

    template <typename W = QWidget>
    W* find(const char* key) const {
        return window->findChild<W*>(QString::fromUtf8(key));
    }
    // A failed check marks the test as failed but leaves just this helper, and the calling test
    // function runs on.
    void click(const char* key) const {
        auto* target = find<QWidget>(key);
        QVERIFY2(target, key);
        QVERIFY2(target->isVisible() && target->isEnabled(), key);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }
    void type(const QString& text) const {
        auto* field = find<QPlainTextEdit>("messageField");
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    bool waitFor(const std::function<bool()>& condition, int ms = 30000) const {
        return pumpUntil(condition, ms);
    }
    QString snack() const { return snacks->isShowing() ? snacks->currentText() : QString(); }

    // Declared first, so it is destroyed last, after the container and the theme that borrow from
    // it.
    SendingWorld world;
    std::unique_ptr<core::ServiceContainer> container;
    RecordingNavigator navigator{QStringLiteral("/home/chats")};
    std::unique_ptr<ui::ThemeController> theme;
    std::unique_ptr<ui::UiScope> scope;
    std::unique_ptr<QWidget> window;
    ui::SnackBarHost* snacks = nullptr;
};

// Hooks that plug the menu's mute, report and disappearing entries (doing nothing).
inline chats::RoomScreenHooks menuHooks() {
    chats::RoomScreenHooks hooks;
    hooks.showMuteSheet = [](QWidget*, chats::ChatEngine&, const chats::ChatRoom&,
                             core::CancelTokenPtr) {
    };
    hooks.openReport = [](QWidget*, qint64, bool, core::CancelTokenPtr) {
    };
    hooks.pickDisappearing = [](QWidget*, const chats::ChatRoom&, core::CancelTokenPtr) {
    };
    return hooks;
}

}  // namespace orbelin::test
