/*
 * Wires a chat engine to a dev server so that a test can drive sending and compare three views of
 * the result: what the engine reports, what its store holds and what the server received. The
 * constructor opens the store once and then calls makeEngine(), which works again after
 * engine.reset() because store, uploader and outbox folder live outside the engine. connect()
 * brings it online; settle() then waits with virtual time standing still, while runUntil() and
 * advance() move it. The engine's callbacks capture this object and write to its lists, so the
 * engine must never outlive it.
 */
#pragma once

#include "../chats_net/api_world.h"
#include "core/api/socket/chat_socket_connector.h"
#include "core/api/socket/network_reachability.h"
#include "core/db/database_factory.h"
#include "core/files/atomic_file.h"
#include "engine_settle.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/engine/chat_outbox_frames.h"
#include "features/chats/net/chat_api.h"
#include "features/chats/net/media_uploader.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>
#include <optional>
#include <vector>

namespace orbelin::test {

// One signed-in account (Ann) with a ChatEngine against the in-process dev server over TLS
// and WebSocket, on virtual time, with its store in a temporary folder; Bob is the peer of
// a direct room. The engine can be destroyed without its shutdown and made again on the
// same store. `engineClock` replaces the virtual clock for the engine alone (benchmarks on
// real time).
struct SendingWorld {
    // `storage` is built from api.clock, which works only because `api` is declared before it:
    // members are initialized in order of declaration, not in the order of this list.
    explicit SendingWorld(bool withUploader = true,
                          std::shared_ptr<core::Clock> engineClock = nullptr)
        : storage(storageOptions(), api.clock)
        , withUploader_(withUploader)
        , engineClock_(std::move(engineClock)) {
        bob = server().auth().createUser(
            {QStringLiteral("bob@example.com"), QStringLiteral("Bob"), {}, {}});
        roomId = server().chats().openDirect(api.userId, bob);
        chatApi = std::make_shared<chats::ChatApi>(*api.api, api.clock);
        uploader = std::make_shared<chats::MediaUploader>(*api.api, storage);
        outbox = dir.filePath(QStringLiteral("chat_outbox"));
        // prepared() writes its files straight into this folder, so it has to exist before a test
        // runs.
        QDir().mkpath(outbox);
        store = await(chats::AsyncChatStore::open(factory, dir.filePath(QStringLiteral("chat.db")),
                                                  outbox, api.userId));
        makeEngine();
    }

    // The engine goes first because it holds the store and callbacks into this object. One event
    // loop turn then lets posted work run, and the store is closed before the temporary folder is
    // removed along with the members.
    ~SendingWorld() {
        engine.reset();
        QCoreApplication::processEvents();
        await(store->close());
    }

    static core::HttpClientOptions storageOptions() {
        core::HttpClientOptions options = core::storageClientOptions();
        options.caCertificates = core::readCaCertificates(DevServerFixture::caCertificatePath());
        return options;
    }

    // When an engine still exists, the new one is fully built before the assignment destroys it,
    // so both share the store for a moment. Call engine.reset() first to imitate a crash, as
    // runOutboxRestart() does.
    void makeEngine() {
        chats::ChatEngineDeps deps;
        deps.userId = api.userId;
        // Wraps the store that is already open in the task the engine expects, so a restart
        // reopens nothing. The store comes in as a parameter, not a capture, so the coroutine
        // keeps its own copy after this lambda is gone.
        auto ready = [](chats::ChatStorePtr s) -> QCoro::Task<chats::ChatStorePtr> {
            co_return s;
        };
        deps.store = core::SharedFuture<chats::ChatStorePtr>::fromTask(ready(store));
        deps.api = chatApi;
        const auto ca = core::readCaCertificates(DevServerFixture::caCertificatePath());
        deps.connect = [this, ca](QUrl url) {
            // Read at each socket opening, so a test can set or clear it while the engine runs.
            // Only the port changes; host and path stay.
            if (divertTo) {
                url.setPort(*divertTo);
            }
            // The socket keeps the virtual clock even when the engine was given another one.
            return core::connectChatSocket(std::move(url), api.clock, ca);
        };
        deps.reconnectDelay = [this](int attempt) {
            // The delay is computed once and returned from the list, so the recorded value is the
            // one the engine waits for.
            reconnectDelays.push_back(core::chatReconnectDelay(attempt));
            return reconnectDelays.back();
        };
        deps.reachability = reachability;
        deps.accessToken = [this](std::optional<QString> stale) {
            return api.api->validAccessToken(std::move(stale));
        };
        deps.socketUrl = core::chatSocketUrl(api.dev.baseUrl());
        if (withUploader_) {
            deps.uploader = uploader;
        }
        deps.outboxDir = [this] {
            return outbox;
        };
        deps.forgetFiles = [](QStringList) -> QCoro::Task<void> {
            co_return;
        };
        // api.clock is a member and not a heap object of its own, so the shared pointer gets a
        // deleter that does nothing; the default one would delete it.
        deps.clock = engineClock_ ? engineClock_
                                  : std::shared_ptr<core::Clock>(&api.clock, [](core::Clock*) {});
        engine = std::make_unique<chats::ChatEngine>(std::move(deps));
        // Made anew for each engine, as the connection ends with its sender. `errors` itself is
        // not cleared, so it spans restarts.
        QObject::connect(engine.get(), &chats::ChatEngineCore::errorEvent,
                         [this](const chats::ChatError& e) { errors.push_back(e); });
    }

    devserver::DevServer& server() { return api.server(); }
    devserver::ChatControls& chats() { return server().chats(); }
    chats::ChatOutbox& outboxOf() { return engine->sending().outbox; }

    // Needs an engine, so it must not be called between engine.reset() and makeEngine().
    bool online() const {
        return engine->connectionState() == core::ChatConnectionState::online &&
               engine->authenticatedSocket() != nullptr;
    }
    // Virtual time stands still here, so a back-off on that clock does not run out; use runUntil()
    // when a retry is needed.
    bool connect() {
        engine->resume();
        return pumpUntil([this] { return online(); });
    }
    // Frames of a type the server received from clients.
    int received(const char* type) {
        int n = 0;
        for (const auto& frame : chats().receivedFrames()) {
            n += frame.value("type", "") == type ? 1 : 0;
        }
        return n;
    }
    std::vector<core::Json> receivedOf(const char* type) {
        std::vector<core::Json> out;
        for (const auto& frame : chats().receivedFrames()) {
            if (frame.value("type", "") == type) {
                out.push_back(frame);
            }
        }
        return out;
    }
    // The room's messages on the server.
    const std::vector<devserver::ChatMessageRecord>& serverMessages(
        std::optional<qint64> room = {}) {
        // A reference to the server's live list, which grows as messages arrive, so copy it to
        // compare before and after. The room must exist.
        return chats().state().room(room.value_or(roomId))->messages;
    }
    std::vector<chats::ChatMessage> pending() { return await(store->pendingOutgoing()); }
    std::optional<chats::ChatMessage> unsent(const QString& clientId) {
        return await(store->unsentByClientId(clientId));
    }
    std::vector<chats::ChatMessage> recent(std::optional<qint64> room = {}) {
        // The limit also bounds byText() and statusOf(), which search this result.
        return await(store->recentMessages(room.value_or(roomId), 1000));
    }
    // Looks in the direct room only and returns the first match, so a test that uses it should
    // keep its texts distinct.
    std::optional<chats::ChatMessage> byText(const QString& text) {
        for (const chats::ChatMessage& m : recent()) {
            if (m.text == text) {
                return m;
            }
        }
        return std::nullopt;
    }
    std::optional<chats::MessageStatus> statusOf(const QString& text) {
        const auto m = byText(text);
        return m ? std::optional<chats::MessageStatus>(m->status) : std::nullopt;
    }
    // Lets what the engine started run to its end without moving virtual time: chain steps,
    // store calls, requests and socket frames (settleEngines).
    bool settle() { return settleEngines(api.dev, {{engine.get(), api.api.get()}}); }
    // Waits for `condition` while virtual time moves on in 100 ms steps whenever nothing that
    // takes real time is under way (runVirtualTimeUntil): reconnect back-offs pass.
    bool runUntil(const std::function<bool()>& condition) {
        // The engine pointer is taken once, at the call, so `condition` must not reset or remake
        // the engine.
        return runVirtualTimeUntil(
            api.dev, {{engine.get(), api.api.get()}},
            [this] { api.clock.advance(std::chrono::milliseconds(100)); }, condition);
    }
    // Jumps in one go, so work still under way can see its virtual time limit pass, which
    // runUntil() avoids. The result of settle() can be dropped because settling fails the test by
    // itself.
    void advance(std::chrono::milliseconds delta) {
        api.clock.advance(delta);
        settle();
    }
    void sendText(const QString& text, chats::SendTextOptions options = {},
                  std::optional<qint64> room = {}) {
        await(engine->sendText(room.value_or(roomId), text, std::move(options)));
    }
    // A prepared file in the outbox folder.
    chats::LocalAttachment prepared(const QString& name, qint64 size,
                                    chats::ChatMediaKind kind = chats::ChatMediaKind::image,
                                    std::optional<qint64> thumbSize = std::nullopt) {
        // The files are really written: prepared("a.jpg", 10, image, 4) makes a.jpg of ten 'x' and
        // thumb_a.jpg of four 't', so the two can be told apart on the server. The content is no
        // real image, whatever `mime` says.
        chats::LocalAttachment a;
        a.kind = kind;
        a.path = QDir(outbox).filePath(name);
        core::writeFileAtomically(a.path, QByteArray(size, 'x'));
        a.mime = kind == chats::ChatMediaKind::file ? QStringLiteral("application/octet-stream")
                                                    : QStringLiteral("image/jpeg");
        a.size = size;
        a.name = name;
        if (thumbSize) {
            a.thumbPath = QDir(outbox).filePath(QStringLiteral("thumb_") + name);
            core::writeFileAtomically(*a.thumbPath, QByteArray(*thumbSize, 't'));
            a.thumbSize = thumbSize;
        }
        return a;
    }
    // `count` pending texts of the direct room, made a microsecond apart (not stored).
    std::vector<chats::ChatMessage> queuedTexts(int count, const QString& prefix) {
        std::vector<chats::ChatMessage> queued;
        for (int i = 0; i < count; ++i) {
            chats::OutgoingText text;
            text.roomId = roomId;
            text.text = prefix + QString::number(i);
            // The clock does not move inside the loop, so without the offset all texts would share
            // one time. With it, text 0 is made at now and text 2 at now + 2 µs, which keeps their
            // order definite.
            queued.push_back(
                *chats::buildTextMessage(text, api.userId, chats::newClientId(),
                                         api.clock.now().plus(std::chrono::microseconds(i))));
        }
        return queued;
    }
    std::vector<QString> errorCodes() const {
        std::vector<QString> out;
        for (const auto& e : errors) {
            out.push_back(e.code);
        }
        return out;
    }

    // Stays the first member: the clients, uploader and engine below use its clock or API client,
    // and being first it is destroyed last.
    ApiWorld api;
    core::HttpClient storage;
    qint64 bob = 0;
    qint64 roomId = 0;
    std::shared_ptr<chats::ChatApi> chatApi;
    std::shared_ptr<chats::MediaUploader> uploader;
    QTemporaryDir dir;
    QString outbox;
    std::shared_ptr<core::db::DatabaseFactory> factory =
        std::make_shared<core::db::DatabaseFactory>();
    chats::ChatStorePtr store;
    std::unique_ptr<chats::ChatEngine> engine;
    std::vector<chats::ChatError> errors;
    // Emit becameReachable() to say the network is back.
    std::shared_ptr<core::NetworkReachability> reachability =
        std::make_shared<core::NetworkReachability>();
    // While set, chat sockets open to this port instead: one nothing listens on takes the
    // network away.
    std::optional<quint16> divertTo;
    std::vector<std::chrono::milliseconds> reconnectDelays;

private:
    bool withUploader_ = true;
    std::shared_ptr<core::Clock> engineClock_;
};

}  // namespace orbelin::test
