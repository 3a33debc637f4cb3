#pragma once

#include "core/api/api_client.h"
#include "core/api/api_client_options.h"
#include "core/api/socket/chat_socket_connector.h"
#include "core/base/clock.h"
#include "core/db/database_factory.h"
#include "engine_settle.h"
#include "features/chats/data/store/async_chat_store.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/net/chat_api.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::test {

class EngineMemoryTokens final : public core::TokenStore {
public:
    QCoro::Task<std::optional<QString>> readRefreshToken() override {
        const std::optional<QString> current = token;
        co_return current;
    }
    QCoro::Task<void> writeRefreshToken(QString value) override {
        token = std::move(value);
        co_return;
    }
    QCoro::Task<void> deleteSessionKeys() override {
        token.reset();
        co_return;
    }
    std::optional<QString> token;
};

struct EngineWorld;

// One signed-in user of the dev server with an engine over a real store file.
struct EngineUser {
    EngineUser(EngineWorld& world, const QString& email, const QString& name);
    ~EngineUser();
    void advanceClock(std::chrono::milliseconds delta);

    // A new engine on the same store file (the old one is dropped without dispose).
    void start();
    // Like a crash: no dispose. Waits until the coroutines that still hold the old store let
    // go of it, as a new process would only start after the old one is gone.
    void stop() {
        if (!engine) {
            return;
        }
        std::weak_ptr<chats::AsyncChatStore> old;
        if (engine->storeFuture().isDone()) {
            try {
                old = engine->storeFuture().result();
            } catch (...) {
            }
        }
        engine.reset();
        pumpUntil([&] { return old.expired(); });
        QCoreApplication::processEvents();
    }
    chats::ChatEngine& e() { return *engine; }
    chats::ChatStorePtr store() { return await(engine->store()); }
    template <typename Fn>
    auto query(Fn fn) {
        return await(store()->readInOrder(std::move(fn)));
    }
    std::optional<chats::ChatRoom> room(qint64 id) {
        return query([id](chats::ChatStore& s) { return s.roomById(id); });
    }
    std::vector<chats::ChatMessage> messages(qint64 roomId, int limit = 100000) {
        return query(
            [roomId, limit](chats::ChatStore& s) { return s.recentMessages(roomId, limit); });
    }
    bool online() const {
        return engine && engine->connectionState() == core::ChatConnectionState::online &&
               engine->authenticatedSocket();
    }
    bool connect() {
        engine->resume();
        return pumpUntil([this] { return online(); });
    }
    // Lets every queued chain step run, with the store calls, requests and socket frames it
    // made (settleEngines).
    bool settle();

    EngineWorld& world;
    EngineMemoryTokens tokens;
    std::unique_ptr<core::ApiClient> api;
    std::shared_ptr<chats::ChatApi> chatApi;
    qint64 userId = 0;
    QString dbPath;
    QString outboxDir;
    QStringList forgotten;
    std::unique_ptr<chats::ChatEngine> engine;
};

// The dev server over TLS, on virtual time shared with the server clock, with users.
struct EngineWorld {
    explicit EngineWorld(ServerThread where = ServerThread::caller) : dev({}, where) {
        const qint64 now = clock->now().micros() / 1000;
        dev.onServer([now](devserver::DevServer& s) { s.clock().set(now); });
        ca = core::readCaCertificates(DevServerFixture::caCertificatePath());
    }
    // Only while the server runs on the caller's thread; onServer() works in both cases.
    devserver::DevServer& server() { return dev.server(); }
    devserver::ChatControls& chats() { return dev.server().chats(); }
    template <typename Fn>
    auto onServer(Fn&& fn) {
        return dev.onServer(std::forward<Fn>(fn));
    }
    // Moves both clocks.
    void advance(std::chrono::milliseconds delta) {
        dev.onServer([delta](devserver::DevServer& s) { s.clock().advance(delta.count()); });
        clock->advance(delta);
    }
    // Waits for `condition` while virtual time moves on in 100 ms steps whenever the users'
    // engines are settled and none is opening a socket (runVirtualTimeUntil): back-offs pass,
    // real handshakes and answers never see their virtual limits move.
    bool runUntil(const std::function<bool()>& condition, int timeoutMs = 60000);
    int count(const char* method, const char* path) {
        return server().requests().count(QLatin1String(method), QLatin1String(path));
    }
    int framesOfType(const char* type) {
        int n = 0;
        for (const auto& frame : chats().receivedFrames()) {
            n += frame.value("type", "") == type ? 1 : 0;
        }
        return n;
    }
    std::optional<core::Json> lastFrameOfType(const char* type) {
        std::optional<core::Json> last;
        for (const auto& frame : chats().receivedFrames()) {
            if (frame.value("type", "") == type) {
                last = frame;
            }
        }
        return last;
    }

    DevServerFixture dev;
    std::shared_ptr<core::VirtualClock> clock = std::make_shared<core::VirtualClock>();
    std::shared_ptr<core::db::DatabaseFactory> factory =
        std::make_shared<core::db::DatabaseFactory>();
    QTemporaryDir dir;
    std::optional<QList<QSslCertificate>> ca;
    std::vector<EngineUser*> users;  // made on this world, still there
};

inline EngineUser::EngineUser(EngineWorld& w, const QString& email, const QString& name)
    : world(w) {
    core::ApiEndpointConfig config;
    config.baseUrl = world.dev.baseUrl().toString();
    core::HttpClientOptions options = core::apiClientOptions(config);
    options.caCertificates = world.ca;
    api = std::make_unique<core::ApiClient>(options, *world.clock, tokens);
    chatApi = std::make_shared<chats::ChatApi>(*api, *world.clock);
    userId = world.onServer([&](devserver::DevServer& s) {
        return s.auth().createUser({email, name, {}, {}});
    });
    const devserver::SessionTokens session =
        world.onServer([this](devserver::DevServer& s) { return s.auth().createSession(userId); });
    await(api->storeSession({session.accessToken, session.refreshToken, session.userId}));
    dbPath = world.dir.filePath(QStringLiteral("chat_%1.db").arg(userId));
    outboxDir = world.dir.filePath(QStringLiteral("outbox_%1").arg(userId));
    QDir().mkpath(outboxDir);
    world.users.push_back(this);
    start();
}

inline EngineUser::~EngineUser() {
    // A socket still opening waits on the clock: let its limit pass before the end.
    if (engine) {
        engine->pause();
    }
    advanceClock(std::chrono::seconds(11));
    pumpUntil([this] { return !engine || !engine->connection().loopRunning(); });
    stop();
    std::erase(world.users, this);
}

inline bool EngineUser::settle() {
    return settleEngines(world.dev, {{engine.get(), api.get()}});
}

inline bool EngineWorld::runUntil(const std::function<bool()>& condition, int timeoutMs) {
    std::vector<SettlingEngine> engines;
    for (EngineUser* user : users) {
        engines.push_back({user->engine.get(), user->api.get()});
    }
    return runVirtualTimeUntil(
        dev, engines, [this] { advance(std::chrono::milliseconds(100)); }, condition, timeoutMs);
}

inline void EngineUser::advanceClock(std::chrono::milliseconds delta) {
    world.advance(delta);
}

inline void EngineUser::start() {
    stop();
    chats::ChatEngineDeps deps;
    deps.userId = userId;
    deps.store = core::SharedFuture<chats::ChatStorePtr>::fromTask(
        chats::AsyncChatStore::open(world.factory, dbPath, outboxDir, userId));
    deps.api = chatApi;
    deps.connect = [this](QUrl url) {
        return core::connectChatSocket(std::move(url), *world.clock, world.ca);
    };
    deps.accessToken = [this](std::optional<QString> stale) {
        return api->validAccessToken(std::move(stale));
    };
    deps.socketUrl = core::chatSocketUrl(world.dev.baseUrl());
    deps.outboxDir = [this] {
        return outboxDir;
    };
    deps.forgetFiles = [this](QStringList ids) -> QCoro::Task<void> {
        forgotten << ids;
        co_return;
    };
    deps.clock = world.clock;
    engine = std::make_unique<chats::ChatEngine>(std::move(deps));
}

}  // namespace orbelin::test
