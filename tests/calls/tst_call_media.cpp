// Real media over webrtcbin: two links in one process, then two controllers calling each
// other through the dev server over TLS and the WebSocket. The far side must keep decoding
// video and hear the tone above -40 dBFS. How fast it decodes is a benchmark's figure
// (bench_call_connect, BM_FarFramesPerSecond): a loaded machine is slow, never wrong.
#include "call_fakes.h"
#include "call_world.h"
#include "coturn_process.h"
#include "features/calls/controller/call_controller.h"
#include "features/calls_media/gst_media.h"
#include "glib_criticals.h"

#include <QtCore/QElapsedTimer>

#include <gst/gst.h>

#include <algorithm>

using namespace orbelin;
using namespace orbelin::test;
using calls::CallPhase;
using calls::remoteMediaStats;

namespace {

// Video keeps coming: `frames` more decoded by the link.
bool decodesMore(const calls::CallPeerLink& link, int frames) {
    const int from = remoteMediaStats(link).videoFrames;
    return pumpUntil([&] { return remoteMediaStats(link).videoFrames >= from + frames; });
}

// "call.signal" frames named `signal` a device received so far.
int signalCount(const CallDevice& device, const char* signal) {
    return static_cast<int>(
        std::count_if(device.frames.begin(), device.frames.end(), [signal](const core::Json& f) {
            return f.value("type", "") == "call.signal" && f.value("signal", "") == signal;
        }));
}

calls::IceConfig hostOnly() {
    calls::IceConfig ice;
    ice.relayOnly = false;
    return ice;
}

// Two links over loopback with host candidates, connected by an offer and its answer.
struct ConnectedLinks {
    ConnectedLinks(calls::GstCallMedia& a, calls::GstCallMedia& b, bool video = true)
        : caller(await(a.openLink(video))), callee(await(b.openLink(video))) {
        QObject::connect(caller.get(), &calls::CallPeerLink::candidate, callee.get(),
                         [this](const core::Json& c) { startTask(callee->addRemoteCandidate(c)); });
        QObject::connect(callee.get(), &calls::CallPeerLink::candidate, caller.get(),
                         [this](const core::Json& c) { startTask(caller->addRemoteCandidate(c)); });
        await(caller->createPeer(hostOnly()));
        await(callee->createPeer(hostOnly()));
        await(caller->acceptAnswer(await(callee->acceptOffer(await(caller->createOffer(false))))));
    }
    ~ConnectedLinks() {
        await(caller->close());
        await(callee->close());
    }
    std::unique_ptr<calls::CallPeerLink> caller;
    std::unique_ptr<calls::CallPeerLink> callee;
};

struct MediaEndpoint {
    MediaEndpoint(CallDevice& device, core::Clock& clock, int pattern)
        : MediaEndpoint(device, clock, calls::GstSources::testPattern(pattern)) {}
    MediaEndpoint(CallDevice& device, core::Clock& clock, calls::GstSources sources)
        : media(std::move(sources))
        , controller(calls::CallControllerPorts{*device.calls, *device.transport, media, ui,
                                                calls::RoomPeerLookup(), &screens},
                     device.userId, clock) {}
    calls::GstCallMedia media;
    FakeSystemUi ui;
    FakeScreens screens;
    calls::CallController controller;
};

// Waits until both sides can share (the call is up on both); empty then, else how far each
// side got.
QByteArray untilBothCanShare(const MediaEndpoint& ann, const CallDevice& annDevice,
                             const MediaEndpoint& bat, const CallDevice& batDevice) {
    if (pumpUntil(
            [&] { return ann.controller.canShareScreen() && bat.controller.canShareScreen(); })) {
        return {};
    }
    const auto side = [](const MediaEndpoint& end, const CallDevice& device) {
        return QStringLiteral("phase %1, link ready %2, share %3, frames %4")
            .arg(static_cast<int>(end.controller.phase()))
            .arg(end.controller.linkReady())
            .arg(static_cast<int>(end.controller.screenShare()))
            .arg(device.frames.size())
            .toUtf8();
    };
    return "caller: " + side(ann, annDevice) + "; callee: " + side(bat, batDevice);
}

}  // namespace

class TestCallMedia : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { stopOnGLibCriticals(); }
    void twoLinksExchangeVoiceAndVideo() {
        try {
            linksExchange();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }
    void twoControllersOverTheDevServer() {
        try {
            controllersExchange();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void restartReplacesBothConnectionsAndFramesResume() {
        try {
            restartLinks();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // The relay dies mid-call; the next refresh hands out a new one. The caller's restart
    // builds new connections on both sides and frames come back both ways. When the first
    // restart gets a relay that is dead too, that connection never comes up and holds its
    // feeds back; the pass 5 s later must still replace it.
    void relayKilledMidCallRestartsOnBothSides_data() {
        QTest::addColumn<bool>("firstRestartDead");
        QTest::newRow("next relay works") << false;
        QTest::newRow("the first restart's relay is dead too") << true;
    }
    void relayKilledMidCallRestartsOnBothSides() {
        QFETCH(bool, firstRestartDead);
        try {
            auto turn = std::make_unique<CoturnProcess>();
            CallWorld w;
            w.backend().config().policy = QStringLiteral("relay");
            w.backend().config().turnUrls = {turn->url()};
            w.backend().config().turnSecret = turn->secret;
            CallDevice annDevice(w.dev, w.clock, w.ann);
            CallDevice batDevice(w.dev, w.clock, w.bat);
            MediaEndpoint ann(annDevice, w.clock, 0);
            MediaEndpoint bat(batDevice, w.clock, 1);
            startTask(ann.controller.startOutgoingCall(calls::CallKind::video,
                                                       calls::CallPeer{w.bat}, w.roomId));
            QVERIFY(pumpUntil([&] { return bat.controller.phase() == CallPhase::incoming; }));
            startTask(bat.controller.answer());
            const auto bothDecodeFrom = [&](int far, int near) {
                return [&, far, near] {
                    return bat.controller.link() && ann.controller.link() &&
                           remoteMediaStats(*bat.controller.link()).videoFrames > far + 10 &&
                           remoteMediaStats(*ann.controller.link()).videoFrames > near + 10;
                };
            };
            QVERIFY(pumpUntil(bothDecodeFrom(0, 0), 20000));

            turn.reset();  // the relay is gone
            auto next = std::make_unique<CoturnProcess>();
            w.backend().config().turnUrls = {
                firstRestartDead ? CoturnProcess::url(CoturnProcess::freePort()) : next->url()};
            w.backend().config().turnSecret = next->secret;
            QVERIFY(pumpUntil(
                [&] {
                    return ann.controller.phase() == CallPhase::reconnecting ||
                           ann.controller.phase() == CallPhase::ended;
                },
                60000));
            QCOMPARE(ann.controller.phase(), CallPhase::reconnecting);
            const int far = remoteMediaStats(*bat.controller.link()).videoFrames;
            const int near = remoteMediaStats(*ann.controller.link()).videoFrames;
            // Controller timers run on virtual time: one restart spacing a real second, so
            // the requests in between keep their real time. Time stands once the restart
            // through the working relay is out: its connection must come up on its own,
            // however long that takes, without a later restart replacing it.
            const auto resumed = bothDecodeFrom(far, near);
            const int restarts = firstRestartDead ? 2 : 1;
            QElapsedTimer stepped;
            stepped.start();
            QVERIFY(pumpUntil(
                [&] {
                    const int sent = signalCount(batDevice, "restart");
                    if (sent > 0) {
                        w.backend().config().turnUrls = {next->url()};
                    }
                    if (stepped.elapsed() >= 1000 && sent < restarts) {
                        w.clock.advance(calls::CallController::kRestartSpacing);
                        stepped.restart();
                    }
                    return resumed() && ann.controller.phase() == CallPhase::active &&
                           bat.controller.phase() == CallPhase::active;
                },
                60000));
            QCOMPARE(signalCount(batDevice, "restart"), restarts);
            QCOMPARE(remoteMediaStats(*bat.controller.link()).videoStreams, 2);
            QCOMPARE(remoteMediaStats(*ann.controller.link()).videoStreams, 2);
            ann.controller.hangUp();
            QVERIFY(pumpUntil([&] { return bat.controller.phase() == CallPhase::ended; }));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void screenShareSwapsOrAddsTheVideoSender_data() {
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("callerShares");
        QTest::newRow("video call, caller shares") << true << true;
        QTest::newRow("video call, callee shares") << true << false;
        QTest::newRow("voice call, caller shares") << false << true;
        QTest::newRow("voice call, callee shares") << false << false;
    }
    void screenShareSwapsOrAddsTheVideoSender() {
        QFETCH(bool, video);
        QFETCH(bool, callerShares);
        try {
            shareOverLinks(video, callerShares);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // Through the dev server: a share in a video call swaps the camera on the sender; in a
    // voice call the callee's share goes through "renegotiate" and the caller's new offer.
    void shareBetweenControllers_data() {
        QTest::addColumn<bool>("video");
        QTest::newRow("video call, caller shares") << true;
        QTest::newRow("voice call, callee shares") << false;
    }
    void shareBetweenControllers() {
        QFETCH(bool, video);
        try {
            CallWorld w;
            CallDevice annDevice(w.dev, w.clock, w.ann);
            CallDevice batDevice(w.dev, w.clock, w.bat);
            MediaEndpoint ann(annDevice, w.clock, 0);
            MediaEndpoint bat(batDevice, w.clock, 1);
            startTask(ann.controller.startOutgoingCall(
                video ? calls::CallKind::video : calls::CallKind::voice, calls::CallPeer{w.bat},
                w.roomId));
            QVERIFY(pumpUntil([&] { return bat.controller.phase() == CallPhase::incoming; }));
            startTask(bat.controller.answer());
            const QByteArray stalled = untilBothCanShare(ann, annDevice, bat, batDevice);
            QVERIFY2(stalled.isEmpty(), stalled.constData());
            MediaEndpoint& sharer = video ? ann : bat;
            MediaEndpoint& viewer = video ? bat : ann;
            const auto started = startTask(sharer.controller.shareScreen(
                calls::ScreenShareNotice{}, QStringLiteral("screen:0")));
            QVERIFY(pumpUntil([&] { return started->done; }));
            QCOMPARE(*started->value, calls::ScreenShareStart::shared);
            QVERIFY(pumpUntil(
                [&] {
                    return remoteMediaStats(*viewer.controller.link()).lastFrameSize ==
                               QSize(480, 270) &&
                           sharer.controller.screenAcked();
                },
                20000));
            QCOMPARE(viewer.controller.screenShare(), calls::ScreenShare::peer);
            const int relayed = w.backend().relayedSignals();
            startTask(sharer.controller.stopScreenShare());
            QVERIFY(pumpUntil(
                [&] { return viewer.controller.screenShare() == calls::ScreenShare::none; }));
            if (video) {
                QVERIFY(pumpUntil([&] {
                    return remoteMediaStats(*viewer.controller.link()).lastFrameSize ==
                           QSize(320, 240);
                }));
            }
            QVERIFY(w.backend().relayedSignals() > relayed);
            ann.controller.hangUp();
            QVERIFY(pumpUntil([&] { return bat.controller.phase() == CallPhase::ended; }));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // A camera slower than the call's rate opens and keeps its own rate (doubled frames would
    // only cost the encoder); a faster one is held to the call's 24 frames a second.
    // The far side never gets more frames than the camera makes, nor more than the call's
    // rate. Counted from before the camera starts: a live source stamps its frames by the
    // clock and the cap drops by those stamps, so no backlog on a loaded machine can exceed
    // this; a filled or uncapped stream shows above it once a few seconds have passed.
    void cameraRateIsCappedNeverFilled_data() {
        QTest::addColumn<int>("cameraRate");
        QTest::newRow("camera at 12") << 12;
        QTest::newRow("camera at 48") << 48;
    }
    void cameraRateIsCappedNeverFilled() {
        QFETCH(int, cameraRate);
        try {
            calls::GstSources sources = calls::GstSources::testPattern(0);
            sources.video += QStringLiteral(" ! video/x-raw,framerate=%1/1").arg(cameraRate);
            const double highest = std::min(cameraRate, sources.framesPerSecond);
            QElapsedTimer sinceStart;
            sinceStart.start();
            calls::GstCallMedia a(sources);
            calls::GstCallMedia b(calls::GstSources::testPattern(1));
            ConnectedLinks links(a, b);
            QVERIFY(pumpUntil([&] { return remoteMediaStats(*links.callee).videoFrames > 5; }));
            // Real time on purpose: four seconds of frames after the first ones.
            const qint64 until = sinceStart.elapsed() + 4000;
            pumpUntil([&] { return sinceStart.elapsed() >= until; }, 10000);
            const int frames = remoteMediaStats(*links.callee).videoFrames;
            const double bound = highest * double(sinceStart.elapsed()) / 1000.0 + 2;
            QVERIFY2(
                frames <= bound,
                qPrintable(
                    QStringLiteral("%1 frames in %2 ms").arg(frames).arg(sinceStart.elapsed())));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // Each switch links the next camera before it plays: one that pushes into an unlinked pad
    // stops with an error, and the far side would see the call's media end.
    void switchCameraKeepsTheFarSideDecoding() {
        try {
            calls::GstSources sources = calls::GstSources::testPattern(0);
            sources.cameras = {sources.video,
                               QStringLiteral("videotestsrc is-live=true pattern=snow")};
            calls::GstCallMedia a(sources);
            calls::GstCallMedia b(calls::GstSources::testPattern(1));
            // The races are narrow: many switches, each until the next camera's frames
            // arrive, on new connections too, whose pipelines may still be settling.
            for (int pair = 0; pair < 6; ++pair) {
                ConnectedLinks links(a, b);
                int lost = 0;
                QObject::connect(links.caller.get(), &calls::CallPeerLink::mediaLost,
                                 [&](calls::MediaLoss) { ++lost; });
                QVERIFY(pumpUntil([&] { return remoteMediaStats(*links.callee).videoFrames > 0; }));
                for (int i = 0; i < 5; ++i) {
                    const int from = remoteMediaStats(*links.callee).videoFrames;
                    await(links.caller->switchCamera());
                    const auto resumed = [&] {
                        return remoteMediaStats(*links.callee).videoFrames > from + 3;
                    };
                    QVERIFY2(pumpUntil(resumed),
                             qPrintable(QStringLiteral("pair %1, switch %2").arg(pair).arg(i)));
                }
                QCOMPARE(lost, 0);
                QCOMPARE(remoteMediaStats(*links.callee).lastFrameSize, sources.videoSize);
            }
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // A voice call whose callee shares: the caller's offer gained a video line after the
    // audio one. Its restart offer must keep that order, or the far side would read the
    // lines as other streams; the screen comes through the new connections.
    void restartOfferKeepsTheMediaLinesInOrder() {
        try {
            calls::GstCallMedia a(calls::GstSources::testPattern(0));
            calls::GstCallMedia b(calls::GstSources::testPattern(1));
            ConnectedLinks links(a, b, false);
            QVERIFY(await(links.callee->startScreenCapture(QStringLiteral("screen:0"))));
            await(links.caller->ensureVideoTransceiver());
            const core::Json offer = await(links.caller->createOffer(false));
            await(links.caller->acceptAnswer(await(links.callee->acceptOffer(offer))));
            // The caller decodes the screen from its `streams`th video pad, 10 frames on.
            const auto showsScreen = [&](int streams) {
                const int from = remoteMediaStats(*links.caller).videoFrames;
                return pumpUntil(
                    [&] {
                        const auto stats = remoteMediaStats(*links.caller);
                        return stats.videoStreams == streams && stats.videoFrames > from + 10 &&
                               stats.lastFrameSize == QSize(480, 270);
                    },
                    20000);
            };
            QVERIFY(showsScreen(1));
            QCOMPARE(mediaLines(offer),
                     QStringList({QStringLiteral("audio"), QStringLiteral("video")}));
            const core::Json restart = await(links.caller->createOffer(true));
            QCOMPARE(mediaLines(restart), mediaLines(offer));
            await(links.caller->acceptAnswer(await(links.callee->acceptOffer(restart))));
            QVERIFY(showsScreen(2));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // An element of a running pipeline stops with an error a few seconds in: the call's own
    // media ends the call with problem media and the server hears of it, so the far side
    // ends too; a shared screen's failure only ends the share.
    void failingMediaElement_data() {
        QTest::addColumn<QString>("element");
        QTest::newRow("camera") << QStringLiteral("camera");
        QTest::newRow("microphone") << QStringLiteral("microphone");
        QTest::newRow("shared screen") << QStringLiteral("screen");
    }
    void failingMediaElement() {
        QFETCH(QString, element);
        try {
            CallWorld w;
            CallDevice annDevice(w.dev, w.clock, w.ann);
            CallDevice batDevice(w.dev, w.clock, w.bat);
            calls::GstSources sources = calls::GstSources::testPattern(0);
            const QString fails = QStringLiteral(" ! identity error-after=%1");
            if (element == QLatin1String("camera")) {
                sources.video += fails.arg(96);  // 4 s at 24 fps
            } else if (element == QLatin1String("microphone")) {
                sources.audio += fails.arg(200);  // about 4 s of 1024-sample buffers
            } else {
                sources.screen += fails.arg(30);  // 2 s at 15 fps
            }
            MediaEndpoint ann(annDevice, w.clock, sources);
            MediaEndpoint bat(batDevice, w.clock, 1);
            startTask(ann.controller.startOutgoingCall(calls::CallKind::video,
                                                       calls::CallPeer{w.bat}, w.roomId));
            QVERIFY(pumpUntil([&] { return bat.controller.phase() == CallPhase::incoming; }));
            startTask(bat.controller.answer());
            if (element != QLatin1String("screen")) {
                QVERIFY(
                    pumpUntil([&] { return ann.controller.phase() == CallPhase::ended; }, 30000));
                QCOMPARE(ann.controller.problem(), calls::CallProblem::media);
                QCOMPARE(ann.controller.endReason(), std::nullopt);
                QVERIFY(pumpUntil([&] { return bat.controller.phase() == CallPhase::ended; }));
                QCOMPARE(bat.controller.endReason(), calls::CallEndReason::hangup);
                for (const devserver::ServerCall& call : w.backend().calls()) {
                    QCOMPARE(call.state, QStringLiteral("ENDED"));
                }
                return;
            }
            const QByteArray stalled = untilBothCanShare(ann, annDevice, bat, batDevice);
            QVERIFY2(stalled.isEmpty(), stalled.constData());
            const auto started = startTask(
                ann.controller.shareScreen(calls::ScreenShareNotice{}, QStringLiteral("screen:0")));
            QVERIFY(pumpUntil([&] { return started->done; }));
            QCOMPARE(*started->value, calls::ScreenShareStart::shared);
            QVERIFY(pumpUntil(
                [&] { return bat.controller.screenShare() == calls::ScreenShare::peer; }));
            QVERIFY(pumpUntil(
                [&] { return ann.controller.screenShare() == calls::ScreenShare::none; }, 20000));
            QVERIFY(pumpUntil(
                [&] { return bat.controller.screenShare() == calls::ScreenShare::none; }));
            // The camera is back on the sender and the call goes on.
            QVERIFY(pumpUntil([&] {
                return remoteMediaStats(*bat.controller.link()).lastFrameSize == sources.videoSize;
            }));
            QCOMPARE(ann.controller.phase(), CallPhase::active);
            ann.controller.hangUp();
            QVERIFY(pumpUntil([&] { return bat.controller.phase() == CallPhase::ended; }));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void relayOnlyThroughCoturn() {
        try {
            CoturnProcess turn;
            CallWorld w;
            w.backend().config().policy = QStringLiteral("relay");
            w.backend().config().turnUrls = {turn.url()};
            w.backend().config().turnSecret = turn.secret;
            controllersExchange(&w);
            int candidates = 0;
            for (const core::Json& frame : w.server().chats().receivedFrames()) {
                if (frame.value("type", "") == "call.signal" &&
                    frame.value("signal", "") == "ice") {
                    ++candidates;
                    const std::string text = frame["payload"].value("candidate", "");
                    QVERIFY2(text.find("typ relay") != std::string::npos, text.c_str());
                }
            }
            QVERIFY(candidates > 0);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

private:
    void linksExchange() {
        calls::GstCallMedia a(calls::GstSources::testPattern(0));
        calls::GstCallMedia b(calls::GstSources::testPattern(1));
        const std::unique_ptr<calls::CallPeerLink> caller = await(a.openLink(true));
        const std::unique_ptr<calls::CallPeerLink> callee = await(b.openLink(true));
        QObject::connect(caller.get(), &calls::CallPeerLink::candidate, callee.get(),
                         [&](const core::Json& c) { startTask(callee->addRemoteCandidate(c)); });
        QObject::connect(callee.get(), &calls::CallPeerLink::candidate, caller.get(),
                         [&](const core::Json& c) { startTask(caller->addRemoteCandidate(c)); });
        std::vector<calls::CallLink> states;
        QObject::connect(caller.get(), &calls::CallPeerLink::linkState,
                         [&](calls::CallLink s) { states.push_back(s); });
        await(caller->createPeer(hostOnly()));
        await(callee->createPeer(hostOnly()));
        const core::Json offer = await(caller->createOffer(false));
        QCOMPARE(offer["type"], "offer");
        const core::Json answer = await(callee->acceptOffer(offer));
        await(caller->acceptAnswer(answer));
        QVERIFY(pumpUntil(
            [&] {
                return remoteMediaStats(*caller).videoFrames > 10 &&
                       remoteMediaStats(*callee).videoFrames > 10;
            },
            20000));
        QVERIFY(std::find(states.begin(), states.end(), calls::CallLink::connected) !=
                states.end());
        QVERIFY(decodesMore(*callee, 20));
        QCOMPARE(remoteMediaStats(*callee).lastFrameSize, QSize(320, 240));
        QCOMPARE(remoteMediaStats(*callee).videoStreams, 1);
        QVERIFY(pumpUntil([&] { return remoteMediaStats(*callee).audioPeakDb > -40.0; }));
        QVERIFY(remoteMediaStats(*caller).audioPeakDb > -40.0);
        await(caller->close());
        await(callee->close());
    }

    // Two connected links; the caller restarts, the callee answers from a new connection of
    // its own, and frames flow again both ways through new decoders.
    void restartLinks() {
        calls::GstCallMedia a(calls::GstSources::testPattern(0));
        calls::GstCallMedia b(calls::GstSources::testPattern(1));
        const std::unique_ptr<calls::CallPeerLink> caller = await(a.openLink(true));
        const std::unique_ptr<calls::CallPeerLink> callee = await(b.openLink(true));
        QObject::connect(caller.get(), &calls::CallPeerLink::candidate, callee.get(),
                         [&](const core::Json& c) { startTask(callee->addRemoteCandidate(c)); });
        QObject::connect(callee.get(), &calls::CallPeerLink::candidate, caller.get(),
                         [&](const core::Json& c) { startTask(caller->addRemoteCandidate(c)); });
        std::vector<calls::CallLink> states;
        QObject::connect(callee.get(), &calls::CallPeerLink::linkState,
                         [&](calls::CallLink s) { states.push_back(s); });
        await(caller->createPeer(hostOnly()));
        await(callee->createPeer(hostOnly()));
        const core::Json offer = await(caller->createOffer(false));
        const core::Json answer = await(callee->acceptOffer(offer));
        await(caller->acceptAnswer(answer));
        // Both sides decode `streams` video pads so far and 10 frames more than `from`.
        const auto bothDecode = [&](int streams, std::pair<int, int> from) {
            return pumpUntil(
                [&] {
                    const auto far = remoteMediaStats(*callee);
                    const auto near = remoteMediaStats(*caller);
                    return far.videoStreams == streams && near.videoStreams == streams &&
                           far.videoFrames > from.first + 10 && near.videoFrames > from.second + 10;
                },
                20000);
        };
        const auto counts = [&] {
            return std::pair{remoteMediaStats(*callee).videoFrames,
                             remoteMediaStats(*caller).videoFrames};
        };
        QVERIFY(bothDecode(1, {0, 0}));

        const core::Json restart = await(caller->createOffer(true));
        const QStringList changed = changedSdpFields(offer, restart);
        qInfo() << "a restart offer changes" << changed;
        QVERIFY(changed.contains(QStringLiteral("a=ice-ufrag")));
        QVERIFY(changed.contains(QStringLiteral("a=ice-pwd")));
        // A new connection shows a new certificate: a far side that restarted only ICE keeps
        // its DTLS association, and waits for nothing, while the fingerprint stays.
        QVERIFY(changed.contains(QStringLiteral("a=fingerprint")));
        // The far side must still find the same codecs: Opus with its two channels, VP8.
        QVERIFY2(!changed.contains(QStringLiteral("a=rtpmap")) &&
                     !changed.contains(QStringLiteral("a=fmtp")),
                 qPrintable(changed.join(QLatin1Char(' '))));
        QVERIFY(QString::fromStdString(restart["sdp"].get<std::string>())
                    .contains(QLatin1String("OPUS/48000/2")));
        states.clear();
        const core::Json restartAnswer = await(callee->acceptOffer(restart));
        QVERIFY(changedSdpFields(answer, restartAnswer).contains(QStringLiteral("a=fingerprint")));
        await(caller->acceptAnswer(restartAnswer));
        QVERIFY(bothDecode(2, counts()));
        QVERIFY(std::find(states.begin(), states.end(), calls::CallLink::connected) !=
                states.end());
        QVERIFY(decodesMore(*callee, 15));
        // A later offer of the same connection is no restart: nothing is replaced.
        await(caller->acceptAnswer(await(callee->acceptOffer(await(caller->createOffer(false))))));
        QVERIFY(bothDecode(2, counts()));
        await(caller->close());
        await(callee->close());
    }

    // A share on connected links: in a video call the screen takes the camera's sender (the
    // far frame size changes, no new offer) and the camera comes back after; in a voice call
    // a sender is added and the caller offers again (asked to by a sharing callee).
    void shareOverLinks(bool video, bool callerShares) {
        const calls::GstSources sources = calls::GstSources::testPattern(0);
        calls::GstCallMedia a(sources);
        calls::GstCallMedia b(calls::GstSources::testPattern(1));
        const std::unique_ptr<calls::CallPeerLink> caller = await(a.openLink(video));
        const std::unique_ptr<calls::CallPeerLink> callee = await(b.openLink(video));
        QObject::connect(caller.get(), &calls::CallPeerLink::candidate, callee.get(),
                         [&](const core::Json& c) { startTask(callee->addRemoteCandidate(c)); });
        QObject::connect(callee.get(), &calls::CallPeerLink::candidate, caller.get(),
                         [&](const core::Json& c) { startTask(caller->addRemoteCandidate(c)); });
        await(caller->createPeer(hostOnly()));
        await(callee->createPeer(hostOnly()));
        const auto negotiate = [&] {
            await(caller->acceptAnswer(
                await(callee->acceptOffer(await(caller->createOffer(false))))));
        };
        negotiate();
        calls::CallPeerLink& sharer = callerShares ? *caller : *callee;
        calls::CallPeerLink& viewer = callerShares ? *callee : *caller;
        const auto farShows = [&](QSize size) {
            const int from = remoteMediaStats(viewer).videoFrames;
            return pumpUntil(
                [&] {
                    const auto stats = remoteMediaStats(viewer);
                    return stats.lastFrameSize == size && stats.videoFrames > from + 10;
                },
                20000);
        };
        if (video) {
            QVERIFY(farShows(sources.videoSize));
        } else {
            QVERIFY(pumpUntil([&] { return remoteMediaStats(viewer).audioBuffers > 10; }));
            QCOMPARE(remoteMediaStats(viewer).videoFrames, 0);
        }
        const bool renegotiate = await(sharer.startScreenCapture(QStringLiteral("screen:0")));
        QCOMPARE(renegotiate, !video);
        QVERIFY(!await(sharer.startScreenCapture(std::nullopt)));  // sharing already
        if (renegotiate) {
            if (!callerShares) {
                await(caller->ensureVideoTransceiver());  // asked with "renegotiate"
            }
            negotiate();
        }
        QVERIFY(farShows(QSize(480, 270)));
        QCOMPARE(remoteMediaStats(viewer).videoStreams, 1);
        await(sharer.stopScreenCapture());
        if (video) {
            QVERIFY(farShows(sources.videoSize));
        }
        await(caller->close());
        await(callee->close());
    }

    // The media of an offer's m= lines, in order.
    static QStringList mediaLines(const core::Json& offer) {
        QStringList out;
        const QStringList lines = QString::fromStdString(offer["sdp"].get<std::string>())
                                      .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("m="))) {
                out << line.mid(2).section(QLatin1Char(' '), 0, 0);
            }
        }
        return out;
    }

    // The kinds of SDP line ("a=ice-ufrag", "o", ...) whose values differ between two offers.
    static QStringList changedSdpFields(const core::Json& first, const core::Json& second) {
        const auto fields = [](const core::Json& offer) {
            QMultiMap<QString, QString> out;
            const QStringList lines = QString::fromStdString(offer["sdp"].get<std::string>())
                                          .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            for (const QString& line : lines) {
                const int colon =
                    line.startsWith(QLatin1String("a=")) ? line.indexOf(QLatin1Char(':')) : 1;
                const QString key = colon > 0 ? line.left(colon) : line;
                out.insert(key, line.mid(key.size()));
            }
            return out;
        };
        const QMultiMap<QString, QString> a = fields(first);
        const QMultiMap<QString, QString> b = fields(second);
        QSet<QString> keys;
        for (const QString& key : a.keys() + b.keys()) {
            if (a.values(key) != b.values(key)) {
                keys.insert(key);
            }
        }
        QStringList sorted(keys.begin(), keys.end());
        sorted.sort();
        return sorted;
    }

    void controllersExchange(CallWorld* world = nullptr) {
        const int pipelinesBefore = calls::GstCallMedia::livePipelines();
        {
            std::unique_ptr<CallWorld> own = world ? nullptr : std::make_unique<CallWorld>();
            CallWorld& w = world ? *world : *own;
            CallDevice annDevice(w.dev, w.clock, w.ann);
            CallDevice batDevice(w.dev, w.clock, w.bat);
            MediaEndpoint ann(annDevice, w.clock, 0);
            MediaEndpoint bat(batDevice, w.clock, 1);
            startTask(ann.controller.startOutgoingCall(calls::CallKind::video,
                                                       calls::CallPeer{w.bat}, w.roomId));
            QVERIFY(pumpUntil([&] { return bat.controller.phase() == CallPhase::incoming; }));
            startTask(bat.controller.answer());
            QVERIFY(pumpUntil(
                [&] {
                    return ann.controller.phase() == CallPhase::active &&
                           bat.controller.phase() == CallPhase::active;
                },
                20000));
            QVERIFY(pumpUntil(
                [&] {
                    return remoteMediaStats(*bat.controller.link()).videoFrames > 10 &&
                           remoteMediaStats(*ann.controller.link()).audioPeakDb > -40.0;
                },
                20000));
            QVERIFY(decodesMore(*bat.controller.link(), 20));
            ann.controller.hangUp();
            QVERIFY(pumpUntil([&] { return bat.controller.phase() == CallPhase::ended; }));
            QCOMPARE(bat.controller.endReason(), calls::CallEndReason::hangup);
            QVERIFY(
                pumpUntil([&] { return calls::GstCallMedia::livePipelines() == pipelinesBefore; }));
        }
        QCOMPARE(calls::GstCallMedia::livePipelines(), pipelinesBefore);
    }
};

QTEST_GUILESS_MAIN(TestCallMedia)
#include "tst_call_media.moc"
