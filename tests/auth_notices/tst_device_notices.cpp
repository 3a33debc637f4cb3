// New-device and link-refusal notices: parsing and the two holders.
#include "features/auth/notices/device_notice_events.h"
#include "features/auth/notices/device_notice_host.h"
#include "features/auth/notices/link_frame_source.h"
#include "platform/adapters/push_platform.h"

#include <QtTest/QtTest>

using namespace orbelin;
using core::Json;

namespace {

Json data(std::string_view text) {
    return core::json::parse(text);
}

// Carries what a holder asks the app for: whether someone is signed in, and a refresh. The tests
// count refreshes here to see whether an event was accepted.
struct Rig {
    bool signedIn = true;
    int refreshes = 0;
    // Both callbacks capture the rig by pointer, so a test can flip signedIn after the holder is
    // built and the holder sees the new value. Declare the rig before the holder so that it
    // outlives the callbacks.
    auth::NewDeviceNoticeHost::Wiring wiring() {
        return {[this] { return signedIn; },
                [this] {
                    ++refreshes;
                }};
    }
};

auth::AuthState signedInState() {
    return auth::AuthSignedIn{auth::Account{}, false};
}

}  // namespace

class TestDeviceNotices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The parsing slot gives each row to both parsers, so a blank column also asserts that the
    // other parser does not claim the event.
    void parsing_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("newDevice");     // empty: none
        QTest::addColumn<QString>("linkRejected");  // empty: none
        // The name comes back trimmed: " Pixel 8 " in the payload, "Pixel 8" in the notice.
        QTest::newRow("new device")
            << QByteArray(R"({"type":"new_device","name":" Pixel 8 ","platform":"android"})")
            << "Pixel 8"
            << "";
        // A numeric name is turned into text and does not cost the user the notice.
        QTest::newRow("number name") << QByteArray(R"({"type":"new_device","name":42})") << "42"
                                     << "";
        QTest::newRow("blank name") << QByteArray(R"({"type":"new_device","name":"  "})") << ""
                                    << "";
        QTest::newRow("no name") << QByteArray(R"({"type":"new_device"})") << ""
                                 << "";
        QTest::newRow("push refusal")
            << QByteArray(R"({"type":"link_rejected","name":"Laptop"})") << ""
            << "Laptop";
        // The push spells the type with an underscore and the link frame with a dot; one parser
        // takes both.
        QTest::newRow("frame refusal")
            << QByteArray(R"({"type":"link.rejected","name":"Laptop"})") << ""
            << "Laptop";
        QTest::newRow("other type") << QByteArray(R"({"type":"message","name":"x"})") << ""
                                    << "";
        // The type word is present but as an array element, so the parsers have to check for an
        // object before they look up fields.
        QTest::newRow("not an object") << QByteArray(R"(["new_device"])") << ""
                                       << "";
    }
    void parsing() {
        QFETCH(QByteArray, json);
        QFETCH(QString, newDevice);
        QFETCH(QString, linkRejected);
        const Json value = core::json::parse(json);
        const auto device = auth::parseNewDeviceEvent(value);
        // A missing event is folded into an empty string, which lets one text column express both
        // outcomes.
        QCOMPARE(device ? device->name : QString(), newDevice);
        const auto rejected = auth::parseLinkRejectedEvent(value);
        QCOMPARE(rejected ? rejected->name : QString(), linkRejected);
    }

    void latestEventWinsWhileSignedIn() {
        Rig rig;
        auth::NewDeviceNoticeHost host(rig.wiring());
        int changes = 0;
        connect(&host, &core::Notifier::changed, this, [&] { ++changes; });
        host.onMessage(data(R"({"type":"new_device","name":"First"})"));
        host.onMessage(data(R"({"type":"new_device","name":"Second"})"));
        QCOMPARE(host.state()->name, QStringLiteral("Second"));
        QCOMPARE(rig.refreshes, 2);
        // Read before the dismissal below, so the two changes come from the two accepted events
        // alone.
        QCOMPARE(changes, 2);
        host.onMessage(data(R"({"type":"new_device","name":""})"));  // ignored
        QCOMPARE(host.state()->name, QStringLiteral("Second"));
        // Dismissing goes through the free function and leaves the holder empty, not back at
        // "First": a replaced notice is not kept.
        auth::dismissDeviceNotice(host);
        QVERIFY(!host.state());
    }

    void signedOutDropsAndClears() {
        Rig rig;
        auth::NewDeviceNoticeHost host(rig.wiring());
        host.onMessage(data(R"({"type":"new_device","name":"Tab"})"));
        host.onAuthState(signedInState());
        QVERIFY(host.state());
        // rig.signedIn is still true here, so it is the auth state passed in that clears the
        // notice, not the callback.
        host.onAuthState(auth::AuthSignedOut{});
        QVERIFY(!host.state());
        rig.signedIn = false;
        host.onMessage(data(R"({"type":"new_device","name":"Tab"})"));
        QVERIFY(!host.state());
        // The one refresh belongs to the first message; the message that came while signed out was
        // dropped without asking for another.
        QCOMPARE(rig.refreshes, 1);
    }

    // Both holders listen to the same push source, and the event type decides which of them
    // reacts.
    void pushAndFramesReachTheHolders() {
        Rig rig;
        platform::DesktopPushPlatform push;
        auth::NewDeviceNoticeHost devices(rig.wiring());
        auth::LinkRejectedNoticeHost refusals(rig.wiring());
        devices.subscribeToPush(push);
        refusals.subscribeToPush(push);
        // A failed push must neither create a notice nor end the subscription: the refusal sent
        // next still has to arrive.
        Q_EMIT push.foregroundMessageFailed(std::make_exception_ptr(std::runtime_error("bad")));
        Q_EMIT push.foregroundMessage(data(R"({"type":"link_rejected","name":"Laptop"})"));
        QVERIFY(!devices.state());
        QCOMPARE(refusals.state()->name, QStringLiteral("Laptop"));

        // The frame of the same refusal replaces the push's; a stopped source is not heard.
        auth::LinkFrameSource engineA;
        auth::LinkFrameSource engineB;
        refusals.follow(&engineA);
        Q_EMIT engineA.linkFrame(data(R"({"type":"link.rejected","name":"Desk"})"));
        QCOMPARE(refusals.state()->name, QStringLiteral("Desk"));
        // Following B has to disconnect A, otherwise the late frame "Old" would overwrite "Desk".
        refusals.follow(&engineB);
        Q_EMIT engineA.linkFrame(data(R"({"type":"link.rejected","name":"Old"})"));
        QCOMPARE(refusals.state()->name, QStringLiteral("Desk"));
        // Following null disconnects the current source but keeps the notice already shown.
        refusals.follow(nullptr);
        Q_EMIT engineB.linkFrame(data(R"({"type":"link.rejected","name":"None"})"));
        QCOMPARE(refusals.state()->name, QStringLiteral("Desk"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceNotices)
#include "tst_device_notices.moc"
