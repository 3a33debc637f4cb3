#pragma once

// The global search and the new chat sheet hosted as the root view hosts them: a window
// with the theme and language scope and a snack bar, a recording navigator, and a container
// whose API client and chat engine are a real signed-in user's against the in-process dev
// server (real TLS, WebSocket and SQLite store). Time is virtual; the network is real.
#include "../chats_engine/engine_world.h"

#include "core/api/api_providers.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "devserver/social/social_state.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/list/signed_in.h"
#include "features/feed/feed_providers.h"
#include "features/social/social_providers.h"
#include "support/navigation/recording_navigator.h"
#include "ui/images/avatar_images.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace orbelin::test {

struct SearchHarnessOptions {
    bool mongolian = false;
    bool dark = false;
    bool engine = true;
    bool signedIn = true;
    QSize size{800, 900};
};

struct SearchHarness {
    explicit SearchHarness(SearchHarnessOptions options = {}) {
        me = std::make_unique<EngineUser>(world, QStringLiteral("me@example.com"),
                                          QStringLiteral("Me"));
        std::shared_ptr<core::ApiClient> client(me->api.get(), [](core::ApiClient*) {});
        std::shared_ptr<chats::ChatEngine> engine;
        if (options.engine) {
            engine =
                std::shared_ptr<chats::ChatEngine>(me->engine.get(), [](chats::ChatEngine*) {});
        }
        std::vector<core::Override> overrides;
        overrides.push_back(core::clockProvider.overrideWithValue(world.clock));
        overrides.push_back(core::apiClientProvider.overrideWithValue(client));
        overrides.push_back(chats::chatEngineProvider.overrideWithValue(engine));
        overrides.push_back(
            chats::isSignedInProvider.overrideWithValue(std::make_shared<bool>(options.signedIn)));
        overrides.push_back(ui::avatarImageSourceProvider.overrideWithValue(nullptr));
        container = std::make_unique<core::ServiceContainer>(std::move(overrides));

        theme = std::make_unique<ui::ThemeController>(*world.clock, options.dark);
        std::shared_ptr<const core::AppLocalizations> texts;
        if (options.mongolian) {
            texts = std::make_shared<core::MongolianTexts>();
        } else {
            texts = std::make_shared<core::EnglishTexts>();
        }
        scope = std::make_unique<ui::UiScope>(*theme, texts);
        window = std::make_unique<QWidget>();
        window->resize(options.size);
        scope->attach(window.get());
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
        snacks = new ui::SnackBarHost(*world.clock, window.get());
    }

    ~SearchHarness() {
        // The lists' loads carry no cancel token: let them end before the server goes.
        {
            core::ScreenRef probe(*container, [] {});
            const auto loading = [&probe](const auto& provider) {
                return probe.exists(provider) && probe.read(provider)->isLoading();
            };
            pumpUntil([&] {
                return !loading(social::friendsProvider) &&
                       !loading(feed::postListProvider(std::nullopt));
            });
        }
        // Screens go before the container they watch.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        container.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    devserver::SocialState& social() { return world.server().social(); }
    devserver::ChatControls& chats() { return world.chats(); }

    qint64 user(const QString& name, const QString& email = {}) {
        return world.server().auth().createUser(
            {email.isEmpty()
                 ? name.toLower().remove(QLatin1Char(' ')) + QStringLiteral("@example.com")
                 : email,
             name,
             {},
             {}});
    }
    qint64 addFriend(const QString& name, const QString& email = {}) {
        const qint64 id = user(name, email);
        social().befriend(me->userId, id);
        return id;
    }
    // Connects the engine and waits until it lists `count` rooms.
    bool syncRooms(size_t count, int timeoutMs = 60000) {
        if (!me->connect()) {
            return false;
        }
        return world.runUntil([&] { return me->engine->rooms().size() >= count; }, timeoutMs);
    }

    template <typename Screen>
    Screen* show(Screen* screen) {
        window->layout()->addWidget(screen);
        window->show();
        settle();
        return screen;
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    bool waitFor(const std::function<bool()>& condition, int ms = 30000) const {
        return pumpUntil(condition, ms);
    }

    // The visible widget with the key, else any (a rebuilt one waits hidden for deletion).
    template <typename W = QWidget>
    W* find(const QString& key) const {
        const QList<W*> all = window->findChildren<W*>(key);
        for (W* widget : all) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return all.isEmpty() ? nullptr : all.first();
    }
    bool shown(const QString& key) const {
        const QWidget* widget = find(key);
        return widget && widget->isVisible();
    }
    void click(const QString& key) const {
        QWidget* target = find(key);
        QVERIFY2(target, qPrintable(key));
        QVERIFY2(target->isVisible(), qPrintable(key));
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        settle();
    }
    // The keys of the visible widgets whose key starts with `prefix`, top to bottom.
    QStringList keys(const QString& prefix) const {
        QList<QWidget*> found;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->objectName().startsWith(prefix) && widget->isVisible()) {
                found.append(widget);
            }
        }
        std::sort(found.begin(), found.end(), [this](QWidget* a, QWidget* b) {
            return a->mapTo(window.get(), QPoint()).y() < b->mapTo(window.get(), QPoint()).y();
        });
        QStringList out;
        for (QWidget* widget : found) {
            out.append(widget->objectName());
        }
        return out;
    }
    // The texts painted by the visible kit labels under `root`.
    static QStringList labelTexts(const QWidget* root) {
        QStringList out;
        for (const ui::TextLabel* label : root->findChildren<ui::TextLabel*>()) {
            if (label->isVisible()) {
                out.append(label->text());
            }
        }
        return out;
    }
    // A scripted answer of the server for `path`: an error body with `status`, after a delay.
    void refuse(const char* method, const char* path, int status, int delayMs = 0) {
        devserver::Fault fault;
        fault.method = QLatin1String(method);
        fault.path = QLatin1String(path);
        fault.status = status;
        fault.body = R"({"error":{"code":"INTERNAL","message":"no"}})";
        fault.delayMs = delayMs;
        world.server().faults().add(fault);
    }
    int requests(const char* method, const char* path) {
        return world.server().requests().count(QLatin1String(method), QLatin1String(path));
    }

    EngineWorld world;
    std::unique_ptr<EngineUser> me;
    std::unique_ptr<core::ServiceContainer> container;
    RecordingNavigator navigator{QStringLiteral("/home/chats")};
    std::unique_ptr<ui::ThemeController> theme;
    std::unique_ptr<ui::UiScope> scope;
    std::unique_ptr<QWidget> window;
    ui::SnackBarHost* snacks = nullptr;
};

}  // namespace orbelin::test
