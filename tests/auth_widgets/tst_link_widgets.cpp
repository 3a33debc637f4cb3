// The QR panel through a real approval by a second signed-in device, the /linked screen,
// the Devices section and the device notices, against the dev server over TLS.
#include "screen_harness.h"

#include "api/api_harness.h"
#include "core/api/api_client.h"
#include "features/auth/link/link_api.h"
#include "features/auth/link/link_qr.h"
#include "features/auth/link/link_sign_in_controller.h"
#include "features/auth/notices/notice_providers.h"
#include "features/auth/session_store.h"
#include "features/auth/widgets/device_notice_overlay.h"
#include "features/auth/widgets/devices_section_view.h"
#include "features/auth/widgets/link_sign_in_panel.h"
#include "features/auth/widgets/plain_auth_screens.h"
#include "features/auth/widgets/qr_scanner_view_factory.h"
#include "features/auth/widgets/sign_in_screen.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/text_label.h"

using namespace orbelin;
using namespace orbelin::test;
using namespace std::chrono_literals;

namespace {

// A phone of the same account, signed in at the dev server with a client of its own.
struct Phone {
    // The account and its session are made straight in the dev server, so no sign-in screen runs
    // for the phone. The tokens are stored before link is used, so its calls go out as this user,
    // the one the QR tests expect to see on the computer.
    explicit Phone(ScreenHarness& h) : sessions(storage) {
        user = h.dev.server().auth().createUser({s("ann@example.com"), s("Ann"), {}, {}});
        // The session is created for an android device with an install id of its own, so the
        // server sees a second device beside the computer under test.
        const auto tokens = h.dev.server().auth().createSession(
            user,
            devserver::DeviceInfo{s("phone"), s("install-phone"), s("Pixel 8"), s("android")});
        api = std::make_unique<core::ApiClient>(devServerOptions(h.dev.baseUrl()), clock, sessions);
        test::await(api->storeSession({tokens.accessToken, tokens.refreshToken, tokens.userId}));
        link = std::make_unique<auth::LinkApi>(*api);
    }
    // Blocks until the server has answered, so when this returns the approval is in place and the
    // computer's next poll can find it.
    void approve(const QString& code) { test::await(link->approve(code)); }

    // The order of these members matters. sessions is built from storage, api from clock and
    // sessions, and link from api; C++ constructs them top down and destroys them bottom up, so
    // what a member was built from outlives it.
    core::SystemClock clock;
    platform::MemorySecureStorage storage;
    auth::SessionStore sessions;
    std::unique_ptr<core::ApiClient> api;
    std::unique_ptr<auth::LinkApi> link;
    qint64 user = 0;
};

QString shownCode(const ScreenHarness& h) {
    // An empty result covers a missing view, a hidden one, one without a payload and a payload
    // that parseLinkQr can't read. Tests can therefore poll this until it is non-empty and know
    // the code is on screen and readable.
    auto* qr = h.find<auth::LinkQrView>(s("linkQr"));
    if (!qr || !qr->isVisible() || qr->payload().isEmpty()) {
        return {};
    }
    return auth::parseLinkQr(qr->payload()).value_or(QString());
}

}  // namespace

// Private slots run as tests. Those that need a server make a ScreenHarness of their own, so
// request counts and faults start afresh, and a slot ending in _data supplies the rows for the
// slot it is named after.
class TstLinkWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::registerAppFonts(); }

    // The panel shows a code, a second device approves it, the computer signs in linked
    // and the /linked screen shows the account; "No" tells the backend and signs out.
    void qrPanelThroughARealApprovalAndTheRefusal() {
        ScreenHarness h;
        // Declared after the harness, so it is destroyed first, while the dev server its client
        // talks to still exists.
        Phone phone(h);
        h.show<auth::SignInScreen>();
        QVERIFY(h.find(s("linkPanelDivider"))->isVisible());
        QVERIFY(h.waitFor([&] { return !shownCode(h).isEmpty(); }));
        const QString code = shownCode(h);
        QCOMPARE(h.find<auth::LinkQrView>(s("linkQr"))->accessibleName(),
                 s("QR code to sign in with your phone"));
        // The approval is finished before time moves on, so the first poll already finds it and
        // the test needs no second one.
        phone.approve(code);
        h.advance(3s);  // the first poll comes 1.6 to 2.4 s after the code
        QVERIFY(h.waitFor([&] { return auth::isState<auth::AuthSignedIn>(h.state()); }));
        // A linked sign-in starts out unconfirmed; the flag stays set until the user answers on
        // the /linked screen.
        QVERIFY(std::get<auth::AuthSignedIn>(h.state()).linkUnconfirmed);

        h.closeScreen();
        h.show<auth::LinkedAccountScreen>();
        QCOMPARE(h.find<ui::TextLabel>(s("linkedName"))->text(), s("Ann"));
        QCOMPARE(h.find<ui::TextLabel>(s("linkedQuestion"))->text(), s("Is this your account?"));
        h.click("linkedNo");
        // Both buttons are checked right after the click, before the wait for the sign-out, so
        // neither a repeated nor a contrary answer can be given while the refusal is under way.
        QVERIFY(!h.button("linkedNo")->isEnabled());
        QVERIFY(!h.button("linkedYes")->isEnabled());
        QVERIFY(h.waitFor([&] { return auth::isState<auth::AuthSignedOut>(h.state()); }));
        QCOMPARE(h.requests("POST", "/v1/sessions/reject-link"), 1);
        // The refusal signs out with the reject-link request alone; a logout request as well would
        // be one too many.
        QCOMPARE(h.requests("POST", "/v1/auth/logout"), 0);
    }

    // The app's root view drops its UI scope before Qt deletes its pages: closing the app
    // on the sign-in screen must not let the panel redraw itself against it.
    void qrPanelClosedAfterItsWindowScope() {
        ScreenHarness h;
        h.show<auth::SignInScreen>();
        // A code has to be on screen first, or the panel would have nothing to redraw while it is
        // being torn down.
        QVERIFY(h.waitFor([&] { return !shownCode(h).isEmpty(); }));
        // The scope must go before the window, which takes the screen down with it. Nothing is
        // compared afterwards: the test passes if this teardown gets through without a crash.
        h.scope.reset();
        h.window.reset();
    }

    void yesKeepsTheLinkedSession() {
        ScreenHarness h;
        Phone phone(h);
        auto* screen = h.show<auth::SignInScreen>();
        QVERIFY(h.waitFor([&] { return !shownCode(h).isEmpty(); }));
        phone.approve(shownCode(h));
        h.advance(3s);
        QVERIFY(h.waitFor([&] { return auth::isState<auth::AuthSignedIn>(h.state()); }));
        delete screen;
        h.show<auth::LinkedAccountScreen>();
        h.click("linkedYes");
        h.settle();
        // The expected value borrows the account from the actual state, so what is really checked
        // is that the user is still signed in and that linkUnconfirmed has turned false. If the
        // state had left AuthSignedIn, std::get would throw.
        QCOMPARE(h.state(), auth::AuthState(auth::AuthSignedIn{
                                std::get<auth::AuthSignedIn>(h.state()).account, false}));
    }

    // The key names the label that must appear. A 501 leads to the unsupported label, while a
    // dropped connection and a 500 share the failure label and differ only in its text. Status 0
    // goes with the dropped row, where no answer is sent.
    void panelStates_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("no QR sign-in") << 501 << false << s("linkPanelUnsupported")
                                       << s("This server doesn't support QR sign-in yet. Sign in "
                                            "with your email below.");
        QTest::newRow("unreachable")
            << 0 << true << s("linkPanelFailure") << s("Can't reach the server.");
        QTest::newRow("server error")
            << 500 << false << s("linkPanelFailure") << s("Couldn't show the code.");
    }
    void panelStates() {
        QFETCH(int, status);
        QFETCH(bool, drop);
        QFETCH(QString, key);
        QFETCH(QString, text);
        ScreenHarness h;
        devserver::Fault f;
        f.method = s("POST");
        f.path = s("/v1/auth/link/start");
        f.status = status;
        f.drop = drop;
        f.body = "{}";
        // Keeps the fault in force for however many requests the panel makes, until clear()
        // removes it below.
        f.times = -1;
        // The fault has to be in place before the screen is shown, because the panel asks for a
        // code by itself.
        h.dev.server().faults().add(f);
        h.show<auth::SignInScreen>();
        // The label may be missing or present but hidden, so both are tested on each pass; finding
        // it is not enough.
        QVERIFY(h.waitFor([&] {
            auto* label = h.find<ui::TextLabel>(key);
            return label && label->isVisible();
        }));
        QCOMPARE(h.find<ui::TextLabel>(key)->text(), text);
        if (key == s("linkPanelFailure")) {
            // "Try again" asks for a code at once and shows it.
            h.dev.server().faults().clear();
            h.click("linkPanelRetry");
            QVERIFY(h.waitFor([&] { return !shownCode(h).isEmpty(); }));
        } else {
            // The QR view still exists in the unsupported state and is only hidden, which is why
            // it can be looked up without a null check.
            QVERIFY(!h.find(s("linkQr"))->isVisible());
        }
    }

    void phonesGetNoPanel() {
        // With these harness settings the panel is not built at all, rather than built and hidden:
        // both lookups give null, and no code is requested from the server.
        ScreenHarness h(false, true);
        auto* screen = h.show<auth::SignInScreen>();
        QVERIFY(!screen->linkPanel());
        QVERIFY(!h.find(s("linkPanelDivider")));
        QCOMPARE(h.requests("POST", "/v1/auth/link/start"), 0);
    }

    void devicesSectionSignsThisComputerOut() {
        ScreenHarness h;
        h.dev.server().identity().createUser(s("bea@example.com"), kGoodPassword, true);
        test::await(h.controller->signInWithPassword(s("bea@example.com"), kGoodPassword));
        test::await(h.controller->saveDisplayName(s("Bea"), core::CancelToken::create()));
        QVERIFY(auth::isState<auth::AuthSignedIn>(h.state()));
        // Adding the section to the window's layout makes it a child of the window, which then
        // deletes it.
        auto* section = new auth::DevicesSectionView(*h.container, &h.navigator);
        h.window->layout()->addWidget(section);
        h.window->show();
        QVERIFY(h.waitFor([&] { return h.find(s("devicesList")) != nullptr; }));
        h.settle();  // let the new rows show before clicking one
        QList<QAbstractButton*> signOuts;
        // The buttons are matched by the start of their names, so the test needn't know what
        // follows it for this device.
        for (auto* b : h.window->findChildren<QAbstractButton*>()) {
            if (b->objectName().startsWith(s("deviceSignOut-"))) {
                signOuts.append(b);
            }
        }
        QCOMPARE(signOuts.size(), 1);  // a computer signs out only itself
        QVERIFY(!h.find(s("devicesLink")) && !h.find(s("devicesSignOutAll")));
        QTest::mouseClick(signOuts.first(), Qt::LeftButton);
        h.settle();
        // The row's button only opens a dialog; the sign-out starts with the click on
        // devicesConfirm.
        QVERIFY(h.find(s("confirmDialog")));
        h.click("devicesConfirm");
        QVERIFY(h.waitFor([&] { return auth::isState<auth::AuthSignedOut>(h.state()); }));
        // Signing out from the list uses the ordinary logout request, unlike refusing a link,
        // which sends reject-link instead.
        QCOMPARE(h.requests("POST", "/v1/auth/logout"), 1);
    }

    void devicesSectionFailureRetries() {
        ScreenHarness h;
        h.dev.server().identity().createUser(s("bea@example.com"), kGoodPassword, true);
        test::await(h.controller->signInWithPassword(s("bea@example.com"), kGoodPassword));
        devserver::Fault missing;
        missing.method = s("GET");
        missing.path = s("/v1/sessions");
        // A 404 on the session list is shown as devices not being available yet. The fault's times
        // is left at its default, and the retry below succeeds without clear(), unlike the lasting
        // fault in panelStates.
        missing.status = 404;
        missing.body = "{}";
        h.dev.server().faults().add(missing);
        auto* section = new auth::DevicesSectionView(*h.container);
        h.window->layout()->addWidget(section);
        h.window->show();
        // Widgets added to a shown layout appear on the next pass of the event loop.
        QVERIFY(h.waitFor([&] {
            const QWidget* retry = h.find(s("devicesRetry"));
            return retry != nullptr && retry->isVisible();
        }));
        // Only the start of the first label is compared, so text may follow this sentence without
        // breaking the test.
        QVERIFY(h.find<QWidget>(s("devicesFailure"))
                    ->findChildren<ui::TextLabel*>()
                    .first()
                    ->text()
                    .startsWith(s("Devices aren't available yet.")));
        h.click("devicesRetry");
        QVERIFY(h.waitFor([&] { return h.find(s("devicesList")) != nullptr; }));
    }

    void noticeCardsShowWhileSignedInAndReviewOpensDevices() {
        ScreenHarness h;
        h.dev.server().identity().createUser(s("bea@example.com"), kGoodPassword, true);
        test::await(h.controller->signInWithPassword(s("bea@example.com"), kGoodPassword));
        test::await(h.controller->saveDisplayName(s("Bea"), core::CancelToken::create()));
        // The overlay is given a blank widget as its content, since only the cards are tested
        // here.
        auto* overlay = new auth::DeviceNoticeOverlay(*h.container, h.navigator, new QWidget());
        h.window->layout()->addWidget(overlay);
        h.window->show();
        h.settle();
        QVERIFY(!h.find(s("newDeviceNotice"))->isVisible());
        // On a computer nothing subscribes; the holders still take events handed to them.
        auto newDevice = h.container->read(auth::newDeviceNoticeHostProvider);
        auto rejected = h.container->read(auth::linkRejectedNoticeHostProvider);
        // The events go directly to the holders, so the cards are tested without a live connection
        // to deliver them.
        newDevice->onMessage(core::Json{{"type", "new_device"}, {"name", "Pixel 8"}});
        // The name is a number on purpose: the card must still show it as text, giving "42 refused
        // the link".
        rejected->onMessage(core::Json{{"type", "link.rejected"}, {"name", 42}});
        h.settle();
        QVERIFY(h.find(s("newDeviceNotice"))->isVisible());
        QCOMPARE(overlay->newDeviceCard()->message(), s("New device signed in: Pixel 8"));
        QCOMPARE(overlay->linkRejectedCard()->message(), s("42 refused the link"));
        QVERIFY(overlay->newDeviceCard()->y() < overlay->linkRejectedCard()->y());
        h.click("linkRejectedReview");
        h.settle();
        // The whole list of calls is compared, so Review must navigate exactly once. It also
        // closes its own card, while the other one stays until it is dismissed.
        QCOMPARE(h.navigator.calls, QStringList{s("go /home/me/settings?section=devices")});
        QVERIFY(!h.find(s("linkRejectedNotice"))->isVisible());
        QVERIFY(h.find(s("newDeviceNotice"))->isVisible());
        h.click("newDeviceDismiss");
        h.settle();
        // With the last card gone the box around the cards hides as well.
        QVERIFY(!h.find(s("deviceNotices"))->isVisible());
    }

    void scannerFactoryGivesAnEmptyBoxHere() {
        QWidget parent;
        // The flag alone picks the result: false gives a box of size 0 by 0, true a real
        // QrScannerView, even when the test runs on a computer.
        const auth::QrScannerViewFactory desktop(false);
        QWidget* box = desktop.build(&parent, [](const QString&) {});
        QCOMPARE(box->size(), QSize(0, 0));
        const auth::QrScannerViewFactory phone(true);
        QVERIFY(qobject_cast<auth::QrScannerView*>(phone.build(&parent, [](const QString&) {})));
    }
};

// Widgets need a full QApplication, which this macro creates. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstLinkWidgets)
#include "tst_link_widgets.moc"
