// The app's calls of a signed-in account, made by the container from its chat engine, API
// client, sign-out hooks and push platform: a real call with Bob's device through the dev
// server, the sign-out hook hanging up before the logout, a push opening a ringing call.
#include <QSignalSpy>

#include "call_fakes.h"
#include "call_world.h"
#include "chats_engine/sending_world.h"
#include "core/api/api_providers.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "features/auth/controller/sign_out_hooks.h"
#include "features/calls/call_active_flag.h"
#include "features/calls/session/call_session.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/room/calls/room_call_port.h"
#include "platform/adapters/push_platform.h"
#include "platform/platform_providers.h"

using namespace orbelin;
using namespace orbelin::test;
using calls::CallPhase;
using calls::remoteMediaStats;

namespace {

// Puts two call parties in one process: Ann through the app's service container, Bob through a
// bare call controller, both talking to the same dev server. Each test builds its own
// SessionWorld, starts a call or posts a message, and pumps the event loop until the expected
// state shows up on the other side. Results are read from the controllers, the server's call
// records and the sign-out hooks. Setup failures are thrown, which is why each test body sits in a
// try block ending in QFAIL.
template <typename T>
std::shared_ptr<T> borrowed(T& value) {
    // The empty deleter leaves ownership with the caller: the container can hold and drop this
    // pointer without destroying the object. In return, the object must outlive every copy of the
    // pointer.
    return std::shared_ptr<T>(&value, [](T*) {});
}

// Ann's app (engine, container, session) and Bob's device with a controller of its own.
struct SessionWorld {
    // Throws because a failed QtTest check would, by default, only return from the constructor and
    // let the test go on with a half-built world.
    SessionWorld() {
        if (!chat.connect()) {
            throw std::runtime_error("chat engine not online");
        }
        chat.settle();  // the first sync's rooms are listed
        // The engine, API client and clock are lent from chat, while hooks and push are shared, so
        // a test can count the hooks and emit pushes on the very objects that the session sees.
        // The room port keeps its real factory.
        container = std::make_unique<core::ServiceContainer>(std::vector<core::Override>{
            chats::chatEngineProvider.overrideWithValue(borrowed(*chat.engine)),
            core::apiClientProvider.overrideWithValue(borrowed(*chat.api.api)),
            core::clockProvider.overrideWithValue(
                std::shared_ptr<core::Clock>(borrowed(chat.api.clock))),
            auth::signOutHooksProvider.overrideWithValue(hooks),
            platform::pushPlatformProvider.overrideWithValue(push),
            chats::roomCallPortProvider.overrideWith(calls::makeRoomCallPort),
            calls::callMediaSourcesProvider.overrideWithValue(
                std::make_shared<calls::GstSources>(calls::GstSources::testPattern(0)))});
        session = container->read(calls::callSessionProvider);
        // Bob's controller is given the parts of this device, so the device has to be made first.
        bob = std::make_unique<CallDevice>(chat.api.dev, chat.api.clock, chat.bob);
        bobController = std::make_unique<calls::CallController>(
            calls::CallControllerPorts{*bob->calls, *bob->transport, bobMedia, bobUi,
                                       calls::RoomPeerLookup()},
            chat.bob, chat.api.clock);
    }
    // Bob's controller goes before the device, media and UI it was given. Ann's session has to be
    // let go both here and in the container. Events queued by that teardown then run while chat,
    // whose engine and client were lent out, is still alive.
    ~SessionWorld() {
        bobController.reset();
        session.reset();
        container.reset();
        QCoreApplication::processEvents();
    }
    // Goes through the session pointer, so it must not be called after a test has reset session
    // and before it has read a new one.
    calls::CallController& ann() { return session->controller(); }
    devserver::CallBackend& backend() { return chat.server().calls(); }

    // Declared first so that it is destroyed last: the container's borrowed pointers lead into it.
    SendingWorld chat{false};
    std::shared_ptr<auth::SignOutHooks> hooks = std::make_shared<auth::SignOutHooks>();
    std::shared_ptr<platform::DesktopPushPlatform> push =
        std::make_shared<platform::DesktopPushPlatform>();
    std::unique_ptr<core::ServiceContainer> container;
    std::shared_ptr<calls::CallSession> session;
    std::unique_ptr<CallDevice> bob;
    calls::GstCallMedia bobMedia{calls::GstSources::testPattern(1)};
    FakeSystemUi bobUi;
    std::unique_ptr<calls::CallController> bobController;
};

}  // namespace

class TestCallSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void callRunsInTheAppAndSignOutHangsUp() {
        try {
            SessionWorld w;
            QVERIFY(w.session);
            // Making the session is what registers the hook; nothing in this test adds one.
            QCOMPARE(w.hooks->size(), std::size_t{1});
            // Bob rings Ann: the frame comes in on the engine's own socket.
            startTask(w.bobController->startOutgoingCall(
                calls::CallKind::video, calls::CallPeer{w.chat.api.userId}, w.chat.roomId));
            QVERIFY(pumpUntil([&] { return w.ann().phase() == CallPhase::incoming; }));
            QCOMPARE(w.ann().peer()->id, w.chat.bob);
            startTask(w.ann().answer());
            QVERIFY(pumpUntil(
                [&] {
                    return w.ann().phase() == CallPhase::active &&
                           w.bobController->phase() == CallPhase::active;
                },
                20000));
            // An active phase alone does not prove that media flows, so both ends must also count
            // more than ten video frames from the other.
            QVERIFY(pumpUntil(
                [&] {
                    return remoteMediaStats(*w.ann().link()).videoFrames > 10 &&
                           remoteMediaStats(*w.bobController->link()).videoFrames > 10;
                },
                20000));
            // The sign-out hooks run before the logout: the server hears the hang-up then.
            for (const auto& hook : w.hooks->snapshot()) {
                // Each hook is awaited to its end. That is why the server's record can be checked
                // below without pumping, while Bob, who hears of it over his own connection, needs
                // a wait.
                await(hook());
            }
            // The controller still holds the call after the hang-up, so its id can be read this
            // late.
            const QString id = w.ann().call()->id;
            QCOMPARE(w.backend().find(id)->state, QStringLiteral("ENDED"));
            QVERIFY(pumpUntil([&] { return w.bobController->phase() == CallPhase::ended; }));
            QCOMPARE(w.bobController->endReason(), calls::CallEndReason::hangup);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void roomPlacesTheCallAndTheActiveFlagFollowsIt() {
        try {
            SessionWorld w;
            const auto port = w.container->read(chats::roomCallPortProvider);
            const auto flag = w.container->read(calls::callActiveFlagProvider);
            QVERIFY(port && port->directCallsAvailable());
            QVERIFY(!flag->value());
            // Nothing is returned to wait on, so progress is read from Bob's phase and from the
            // flag.
            port->startDirectCall(calls::CallKind::voice, calls::CallPeer{w.chat.bob},
                                  w.chat.roomId);
            QVERIFY(pumpUntil([&] { return w.bobController->phase() == CallPhase::incoming; }));
            QVERIFY(pumpUntil([&] { return flag->value(); }));
            // Bob is ringing but has not answered, so the flag is already on for a call that is
            // still outgoing.
            QCOMPARE(w.ann().phase(), CallPhase::outgoing);
            startTask(w.bobController->decline());
            QVERIFY(pumpUntil([&] { return w.ann().phase() == CallPhase::ended; }));
            QVERIFY(pumpUntil([&] { return !flag->value(); }));
            // Signed out: no session, so the room offers no call.
            w.session.reset();
            // Invalidating makes the next read build the value anew. The test's own pointer was
            // dropped first, so it does not keep the old session alive.
            w.container->invalidate(chats::chatEngineProvider);
            w.container->invalidate(calls::callSessionProvider);
            // Compares with the port read at the start: it must not be handed out again after the
            // sign-out.
            QVERIFY(w.container->read(chats::roomCallPortProvider) != port);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // The session lives as long as the signed-in engine: a message arriving mid-call is no
    // reason for the container to make a new one (which would drop the call).
    void anArrivingMessageKeepsTheSession() {
        try {
            SessionWorld w;
            // The spy is set up before the post, so a quick roomsChanged cannot be missed.
            QSignalSpy rooms(w.chat.engine.get(), &chats::ChatEngineCore::roomsChanged);
            w.chat.server().chats().post(w.chat.bob, w.chat.roomId, QStringLiteral("hi"));
            QVERIFY(pumpUntil([&] { return !rooms.isEmpty(); }));
            // Pointer equality is the point: a new session with the same state would fail here.
            QCOMPARE(w.container->read(calls::callSessionProvider), w.session);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void droppingTheSessionHangsUpAndLetsGoOfTheHook() {
        try {
            SessionWorld w;
            startTask(w.bobController->startOutgoingCall(
                calls::CallKind::voice, calls::CallPeer{w.chat.api.userId}, w.chat.roomId));
            QVERIFY(pumpUntil([&] { return w.ann().phase() == CallPhase::incoming; }));
            startTask(w.ann().answer());
            QVERIFY(
                pumpUntil([&] { return w.bobController->phase() == CallPhase::active; }, 20000));
            // The id is taken now because ann() has no session to go through after the next line.
            const QString id = w.ann().call()->id;
            w.session.reset();
            w.container.reset();  // the account goes: its calls go with it
            // Checked without pumping: the hook must be gone as soon as the session is destroyed,
            // or a later sign-out would call into a dead session.
            QCOMPARE(w.hooks->size(), std::size_t{0});
            QVERIFY(pumpUntil([&] { return w.bobController->phase() == CallPhase::ended; }));
            QCOMPARE(w.backend().find(id)->state, QStringLiteral("ENDED"));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void foregroundPushOpensTheCall() {
        try {
            SessionWorld w;
            // Ann's app has no calls yet when the ringing frame comes: only the push tells.
            w.session.reset();
            w.container->invalidate(calls::callSessionProvider);
            bool rang = false;
            // Listens on the connection itself, since no session is there to show that the frame
            // came. The |= keeps a later frame of another type from clearing the flag.
            QObject::connect(
                &w.chat.engine->connection(), &core::ChatConnection::callFrame,
                [&](const core::Json& f) { rang |= f.value("type", "") == "call.ringing"; });
            startTask(w.bobController->startOutgoingCall(
                calls::CallKind::voice, calls::CallPeer{w.chat.api.userId}, w.chat.roomId));
            // The new session must be made after the ringing frame has passed; made earlier, it
            // could learn of the call from the frame and the push would prove nothing.
            QVERIFY(pumpUntil([&] { return rang; }));
            const devserver::ServerCall call = w.backend().calls().front();
            w.session = w.container->read(calls::callSessionProvider);
            // A new session does not find the ringing call by itself, so the change to incoming
            // below comes after the push.
            QCOMPARE(w.ann().phase(), CallPhase::idle);
            // Emitted by hand in place of a delivered push. The call id and caller come from the
            // server's record, and callerName is what the peer's display name is checked against.
            Q_EMIT w.push->foregroundMessage(core::Json{{"type", "call"},
                                                        {"callId", call.id.toStdString()},
                                                        {"roomId", call.roomId},
                                                        {"callerId", call.callerId},
                                                        {"callerName", "Bob"}});
            QVERIFY(pumpUntil([&] { return w.ann().phase() == CallPhase::incoming; }));
            QCOMPARE(w.ann().call()->id, call.id);
            QCOMPARE(w.ann().peer()->displayName, QStringLiteral("Bob"));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestCallSession)
#include "tst_call_session.moc"
