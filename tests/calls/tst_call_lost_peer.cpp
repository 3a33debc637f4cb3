// Real media with one engine's media in a process of its own, lost mid-call: the process
// killed, or the address the call ran over removed. The other engine sees RTP stop while
// ICE may still say connected, goes reconnecting and restarts; the call ends failed on a
// timer (the engine's or the server's) when the far side stays gone, and comes back when a
// new address is there.
#include "call_fakes.h"
#include "call_world.h"
#include "features/calls/controller/call_controller.h"
#include "features/calls_media/gst_media.h"
#include "glib_criticals.h"
#include "media_process.h"
#include "support/required_tools.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <unistd.h>

#include <cstring>

using namespace orbelin;
using namespace orbelin::test;
using namespace std::chrono_literals;
using calls::CallPhase;

namespace {

struct Endpoint {
    Endpoint(CallDevice& device, core::Clock& clock, calls::CallMedia& media)
        : controller(calls::CallControllerPorts{*device.calls, *device.transport, media, ui,
                                                calls::RoomPeerLookup(), &screens},
                     device.userId, clock) {}
    bool is(CallPhase phase) const { return controller.phase() == phase; }
    // The far side's frames decoded so far, wherever this end's media runs.
    int framesDecoded() const {
        const calls::CallPeerLink* link = controller.link();
        if (!link) {
            return 0;
        }
        if (const auto* inChild = dynamic_cast<const ProcessPeerLink*>(link)) {
            return inChild->stats().videoFrames;
        }
        return calls::remoteMediaStats(*link).videoFrames;
    }
    FakeSystemUi ui;
    FakeScreens screens;
    calls::CallController controller;
};

// Both ends active and each decoding 10 frames more than it had.
auto bothDecodeBeyond(const Endpoint& ann, const Endpoint& bat) {
    return [&ann, &bat, annFrames = ann.framesDecoded(), batFrames = bat.framesDecoded()] {
        return ann.is(CallPhase::active) && bat.is(CallPhase::active) &&
               ann.framesDecoded() > annFrames + 10 && bat.framesDecoded() > batFrames + 10;
    };
}

bool callUp(CallWorld& w, Endpoint& ann, Endpoint& bat) {
    startTask(
        ann.controller.startOutgoingCall(calls::CallKind::video, calls::CallPeer{w.bat}, w.roomId));
    if (!pumpUntil([&] { return bat.is(CallPhase::incoming); })) {
        return false;
    }
    startTask(bat.controller.answer());
    return pumpUntil(bothDecodeBeyond(ann, bat), 20000);
}

int restartsReceived(const CallDevice& device) {
    return static_cast<int>(
        std::count_if(device.frames.begin(), device.frames.end(), [](const core::Json& f) {
            return f.value("type", "") == "call.signal" && f.value("signal", "") == "restart";
        }));
}

QString ipProgram() {
    QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (ip.isEmpty()) {
        ip = QStandardPaths::findExecutable(QStringLiteral("ip"),
                                            {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    }
    return ip;
}

// A network namespace joined to this one by a veth pair: 10.77.<n>.1/24 on this side,
// 10.77.<n>.2/24 on the other, <n> and the names from the process id so parallel runs on
// one host do not meet.
class VethNamespace {
public:
    VethNamespace()
        : name(QStringLiteral("orbelin-%1").arg(::getpid()))
        , here_(QStringLiteral("orbA%1").arg(::getpid()))
        , there_(QStringLiteral("orbB%1").arg(::getpid()))
        , subnet_(QStringLiteral("10.77.%1.").arg(::getpid() % 250 + 1)) {
        run({QStringLiteral("netns"), QStringLiteral("add"), name});
        made_ = true;
        run({QStringLiteral("link"), QStringLiteral("add"), here_, QStringLiteral("type"),
             QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), there_});
        run({QStringLiteral("link"), QStringLiteral("set"), there_, QStringLiteral("netns"), name});
        // No IPv6 link-local addresses: a pair of them would carry the call past the removal
        // of the IPv4 address, depending on whether they were ready when candidates gathered.
        tryRun({QStringLiteral("link"), QStringLiteral("set"), here_, QStringLiteral("addrgenmode"),
                QStringLiteral("none")});
        // The second address stays when the first goes: without this, removing an interface's
        // first address of a subnet removes the others of that subnet with it.
        QFile promote(QStringLiteral("/proc/sys/net/ipv4/conf/%1/promote_secondaries").arg(here_));
        if (!promote.open(QIODevice::WriteOnly) || promote.write("1") != 1) {
            throw std::runtime_error("promote_secondaries not set");
        }
        promote.close();
        addHere(1);
        run({QStringLiteral("link"), QStringLiteral("set"), here_, QStringLiteral("up")});
        const QStringList inside{QStringLiteral("-n"), name};
        tryRun(inside + QStringList{QStringLiteral("link"), QStringLiteral("set"), there_,
                                    QStringLiteral("addrgenmode"), QStringLiteral("none")});
        run(inside + QStringList{QStringLiteral("addr"), QStringLiteral("add"), address(2),
                                 QStringLiteral("dev"), there_});
        run(inside + QStringList{QStringLiteral("link"), QStringLiteral("set"), there_,
                                 QStringLiteral("up")});
        run(inside + QStringList{QStringLiteral("link"), QStringLiteral("set"),
                                 QStringLiteral("lo"), QStringLiteral("up")});
    }
    ~VethNamespace() {
        if (made_) {
            // The pair goes with the namespace; its end here too, should it have stayed.
            tryRun({QStringLiteral("netns"), QStringLiteral("del"), name});
            tryRun({QStringLiteral("link"), QStringLiteral("del"), here_});
        }
    }
    VethNamespace(const VethNamespace&) = delete;
    VethNamespace& operator=(const VethNamespace&) = delete;

    void addHere(int host) {
        run({QStringLiteral("addr"), QStringLiteral("add"), address(host), QStringLiteral("dev"),
             here_});
    }
    void removeHere(int host) {
        run({QStringLiteral("addr"), QStringLiteral("del"), address(host), QStringLiteral("dev"),
             here_});
    }
    QStringList exec() const {
        return {ipProgram(), QStringLiteral("netns"), QStringLiteral("exec"), name};
    }

    const QString name;

private:
    QString address(int host) const {
        return subnet_ + QString::number(host) + QStringLiteral("/24");
    }
    static QString tryRun(const QStringList& arguments) {
        QProcess ip;
        ip.setProcessChannelMode(QProcess::MergedChannels);
        ip.start(ipProgram(), arguments);
        if (!ip.waitForFinished(10000) || ip.exitStatus() != QProcess::NormalExit ||
            ip.exitCode() != 0) {
            return QStringLiteral("ip ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                   QString::fromLocal8Bit(ip.readAll()).trimmed();
        }
        return {};
    }
    static void run(const QStringList& arguments) {
        if (const QString failure = tryRun(arguments); !failure.isEmpty()) {
            throw std::runtime_error(failure.toStdString());
        }
    }

    const QString here_;
    const QString there_;
    const QString subnet_;
    bool made_ = false;
};

}  // namespace

class TestCallLostPeer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        gst_init(nullptr, nullptr);
        stopOnGLibCriticals();
    }

    // The far side's process dies with its socket. The caller that is left restarts and gives
    // up on its connect time-out; a callee, which never restarts, hears from the server, which
    // ends the call once the dead party's session has had no socket for its limit.
    void farProcessKilledEndsTheCallFailed_data() {
        QTest::addColumn<bool>("callerKilled");
        QTest::newRow("callee killed: the caller restarts, then gives up") << false;
        QTest::newRow("caller killed: the server ends the call") << true;
    }
    void farProcessKilledEndsTheCallFailed() {
        QFETCH(bool, callerKilled);
        try {
            CallWorld w;
            w.server().clock().set(1'700'000'000'000);  // moves only when a row says so
            CallDevice annDevice(w.dev, w.clock, w.ann);
            CallDevice batDevice(w.dev, w.clock, w.bat);
            MediaProcess child(callerKilled ? 0 : 1);
            ProcessCallMedia childMedia(child);
            calls::GstCallMedia localMedia(calls::GstSources::testPattern(callerKilled ? 1 : 0));
            Endpoint ann(annDevice, w.clock,
                         callerKilled ? static_cast<calls::CallMedia&>(childMedia) : localMedia);
            Endpoint bat(batDevice, w.clock,
                         callerKilled ? static_cast<calls::CallMedia&>(localMedia) : childMedia);
            QVERIFY(callUp(w, ann, bat));

            const Endpoint& left = callerKilled ? bat : ann;
            child.kill();
            // Its socket went with it; 4429 keeps the client of the dead side from coming back.
            w.server().events().closeSession((callerKilled ? annDevice : batDevice).sessionId, 4429,
                                             QStringLiteral("gone"));
            QVERIFY(pumpUntil([&] { return left.is(CallPhase::reconnecting); }, 20000));
            if (callerKilled) {
                w.server().clock().advance(devserver::CallBackend::kPartyGoneLimitMs);
            } else {
                const int relayed = w.backend().relayedSignals();
                w.clock.advance(calls::CallController::kRestartSpacing);
                QVERIFY(pumpUntil([&] { return w.backend().relayedSignals() > relayed; }));
                w.clock.advance(calls::CallController::kConnectTimeout -
                                calls::CallController::kRestartSpacing - 1s);
                QVERIFY(left.is(CallPhase::reconnecting));
                w.clock.advance(1s);
            }
            QVERIFY(pumpUntil([&] { return left.is(CallPhase::ended); }));
            QCOMPARE(left.controller.endReason(), calls::CallEndReason::failed);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // The callee's media runs in a network namespace; the caller's address on the way there
    // goes away mid-call, after another one came. The caller notices from the silence, its
    // restart gathers the new address, and both ends decode again.
    void addressInUseRemovedThenTheRestartUsesANewOne() {
        if (ipProgram().isEmpty()) {
            if (setupToolsRequired()) {
                QFAIL("ip not installed (scripts/setup installs iproute2)");
            }
            QSKIP("ip not installed (scripts/setup installs iproute2)");
        }
        // Root and the right to make namespaces are the machine's, not something setup
        // installs: without them the case cannot run here.
        if (::geteuid() != 0) {
            QSKIP("needs root for a network namespace");
        }
        std::unique_ptr<VethNamespace> ns;
        try {
            ns = std::make_unique<VethNamespace>();
        } catch (const std::exception& e) {
            QSKIP(qPrintable(QStringLiteral("no network namespace here: ") +
                             QString::fromUtf8(e.what())));
        }
        try {
            CallWorld w;
            CallDevice annDevice(w.dev, w.clock, w.ann);
            CallDevice batDevice(w.dev, w.clock, w.bat);
            MediaProcess child(1, ns->exec());
            ProcessCallMedia batMedia(child);
            calls::GstCallMedia annMedia(calls::GstSources::testPattern(0));
            Endpoint ann(annDevice, w.clock, annMedia);
            Endpoint bat(batDevice, w.clock, batMedia);
            QVERIFY(callUp(w, ann, bat));

            ns->addHere(3);  // not in the connection's candidates
            ns->removeHere(1);
            QVERIFY(pumpUntil([&] { return ann.is(CallPhase::reconnecting); }, 20000));
            // Controller timers run on virtual time: a restart spacing a real second until a
            // restart is out (a failed link restarts at once); its connection must then come
            // up on its own.
            const auto resumed = bothDecodeBeyond(ann, bat);
            QElapsedTimer stepped;
            stepped.start();
            QVERIFY(pumpUntil(
                [&] {
                    if (stepped.elapsed() >= 1000 && restartsReceived(batDevice) == 0) {
                        w.clock.advance(calls::CallController::kRestartSpacing);
                        stepped.restart();
                    }
                    return resumed();
                },
                30000));
            QCOMPARE(restartsReceived(batDevice), 1);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--media-child") == 0) {
        return runMediaChild(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestCallLostPeer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_call_lost_peer.moc"
