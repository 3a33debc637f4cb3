#pragma once

// A signed-in account's home, stored as the program stores it, against an in-process dev
// server: the desktop start-up run in this process with the home's folders, a sign-in, and
// for an account with rooms the chat engine's first synchronisation, so the chat store holds
// them (closed again afterwards). A program started with environment() (or the start-up run
// again in this process, which reads the same variables) restores that session. Development
// builds only: their endpoints follow the environment. Header-only: the benchmark links the
// start-up and the chat engine.
#include "devserver/controls/chat_list_seed.h"
#include "features/auth/controller/auth_controller.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "platform/adapters/file_dialogs.h"
#include "startup/startup.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"

#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <memory>

namespace orbelin::test {

class NoFileDialogs final : public platform::FileDialogs {
public:
    QCoro::Task<QStringList> pickImageFilePaths() override { co_return QStringList{}; }
    QCoro::Task<std::optional<platform::PickedFile>> pickFile() override { co_return std::nullopt; }
};

// The start-up's options for a run against the dev server: the development file store for
// secrets, the player library left for later, no updater.
inline core::StartupOptions devServerStartupOptions() {
    core::StartupOptions options;
    options.secureStorage = platform::SecureStorageBackend::developmentFile;
    options.loadMediaPlaybackLater = true;
    options.startUpdater = [] {
        return []() -> QCoro::Task<void> {
            co_return;
        }();
    };
    return options;
}

class RestoredSession {
public:
    // `environmentFor(home)`: the program's environment for a home folder (its platform, its
    // XDG folders); the dev server's endpoints are added.
    RestoredSession(const std::function<QProcessEnvironment(const QString& home)>& environmentFor,
                    int rooms) {
        env_ = environmentFor(home_.path());
        const QString origin = dev_.baseUrl().toString(QUrl::StripTrailingSlash);
        env_.insert(QStringLiteral("ORBELIN_API_BASE_URL"), origin);
        env_.insert(QStringLiteral("ORBELIN_IDENTITY_ACCOUNTS_HOST"), origin);
        env_.insert(QStringLiteral("ORBELIN_IDENTITY_TOKEN_HOST"), origin);
        env_.insert(QStringLiteral("ORBELIN_IDENTITY_API_KEY"),
                    devserver::DevServerOptions().identityApiKey);
        // This process writes the session where the program will read it.
        for (const QString& key : env_.keys()) {
            if (key.startsWith(QLatin1String("XDG_")) ||
                key.startsWith(QLatin1String("ORBELIN_")) || key == QLatin1String("HOME")) {
                qputenv(key.toLocal8Bit().constData(), env_.value(key).toLocal8Bit());
            }
        }
        const QString email = QStringLiteral("bench@example.test");
        const QString password = QStringLiteral("abcdefgh1");
        dev_.server().identity().createUser(email, password, true);
        core::StartupHost host;
        host.fileDialogs = std::make_shared<NoFileDialogs>();
        try {
            auto running = await(core::startDesktopApp(std::move(host), devServerStartupOptions()));
            auto controller = running->container->read(auth::authControllerProvider);
            await(controller->signInWithPassword(email, password));
            await(
                controller->saveDisplayName(QStringLiteral("Bench"), core::CancelToken::create()));
            const auto* in = std::get_if<auth::AuthSignedIn>(&controller->state());
            ready_ = in != nullptr && (rooms == 0 || storeRooms(*running, in->account.id, rooms));
        } catch (const std::exception&) {
            ready_ = false;
        }
    }

    bool ready() const { return ready_; }
    const QProcessEnvironment& environment() const { return env_; }
    DevServerFixture& dev() { return dev_; }

private:
    // The rooms made on the server, synchronised into the account's store, which is closed
    // again before the program opens it.
    bool storeRooms(core::RunningApp& running, qint64 userId, int rooms) {
        devserver::seedManyRooms(dev_.server().auth(), dev_.server().chats(), userId, rooms);
        std::shared_ptr<chats::ChatEngine> engine =
            running.container->read(chats::chatEngineProvider);
        if (!engine) {
            return false;
        }
        engine->resume();
        const bool stored =
            pumpUntil([&] { return static_cast<int>(engine->rooms().size()) >= rooms; }, 60000);
        await(engine->dispose());
        return stored;
    }

    DevServerFixture dev_;
    QTemporaryDir home_;
    QProcessEnvironment env_;
    bool ready_ = false;
};

}  // namespace orbelin::test
