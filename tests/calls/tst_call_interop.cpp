// Real pipelines against far sides that are not this engine: offers in the shapes other
// WebRTC stacks send (renumbered payloads, H.264 only, no video codec this engine sends,
// session-level attributes) are answered on their terms, and media flows both ways with a
// bare webrtcbin that numbers and restarts as such a stack does, whichever side calls.
#include "features/calls_media/gst_media.h"
#include "features/calls_media/sdp_media.h"
#include "foreign_peer.h"
#include "glib_criticals.h"
#include "support/async_test.h"
#include "support/test_paths.h"

#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <utility>
#include <vector>

using namespace orbelin;
using namespace orbelin::test;
using calls::remoteMediaStats;

// QVariant needs this to hold the optional, so the "video" column below can be declared and
// fetched. It has to stand at global scope, outside the unnamed namespace and ahead of the first
// use of the type in a test table.
Q_DECLARE_METATYPE(std::optional<calls::SendFormat>)

namespace {

calls::IceConfig hostOnly() {
    calls::IceConfig ice;
    // Without the relay limit the two ends may connect over host candidates, so both can run on
    // one machine.
    ice.relayOnly = false;
    return ice;
}

// A fixture offer with CRLF line ends, as it comes over the wire.
core::Json fixtureOffer(const QString& name) {
    QFile file(fixtureFile(QStringLiteral("calls/") + name));
    if (!file.open(QIODevice::ReadOnly)) {
        // A throw rather than QFAIL, which would try to return nothing from a function that
        // returns a value. The test's catch block turns it into a failure that names the fixture.
        throw std::runtime_error("no fixture " + name.toStdString());
    }
    QString text = QString::fromUtf8(file.readAll());
    // Down to bare line feeds first, then up to CRLF. A fixture checked out with CRLF would
    // otherwise end its lines in "\r\r\n" after the second replace.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return core::Json{{"type", "offer"}, {"sdp", text.toStdString()}};
}

calls::SdpSession sdpOf(const core::Json& description) {
    return calls::SdpSession::parse(QString::fromStdString(description["sdp"].get<std::string>()));
}

// Gives a null string both when the payload is not on the line and when its fmtp lacks the
// parameter, so a comparison with an expected value fails in either case.
QString fmtpOf(const calls::SdpMedia& media, int payload, const char* name) {
    for (const calls::SdpFormat& f : media.formats) {
        if (f.payload == payload) {
            return f.parameters.value(QString::fromLatin1(name));
        }
    }
    return {};
}

}  // namespace

// Both tests follow one path: open a link, create its peer, exchange descriptions, check, close.
// await and the helpers report trouble by throwing, so each test body sits in a try block that
// ends in QFAIL.
class TestCallInterop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // GStreamer must be initialised before the first pipeline or element is made, hence here
        // and not in a test.
        gst_init(nullptr, nullptr);
        stopOnGLibCriticals();
    }

    // The answer of a video call's callee: both lines send and receive on the offer's
    // numbers, or a line with nothing to send on is rejected (never receive-only).
    void answersOffersOnTheirTerms_data() {
        using Codec = calls::SendFormat::Codec;
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("opus");
        QTest::addColumn<std::optional<calls::SendFormat>>("video");
        // The expected payloads are the offer's own numbers: Opus at 109 and VP8 at 120. The empty
        // profile is never compared, since the test reads profileLevelId for H.264 alone.
        QTest::newRow("renumbered") << QStringLiteral("renumbered_offer.sdp") << 109
                                    << std::optional(calls::SendFormat{Codec::vp8, 120, {}});
        QTest::newRow("H.264 only")
            << QStringLiteral("h264_only_offer.sdp") << 109
            << std::optional(calls::SendFormat{Codec::h264, 102, QStringLiteral("42001f")});
        // The empty optional selects the branch that expects a rejected video line. Audio must
        // still be answered, at 111.
        QTest::newRow("nothing to send on the video line")
            << QStringLiteral("no_sendable_video_offer.sdp") << 111
            << std::optional<calls::SendFormat>();
        QTest::newRow("session-level attributes")
            << QStringLiteral("session_attributes_offer.sdp") << 109
            << std::optional(calls::SendFormat{Codec::vp8, 120, {}});
    }
    void answersOffersOnTheirTerms() {
        QFETCH(QString, file);
        QFETCH(int, opus);
        QFETCH(std::optional<calls::SendFormat>, video);
        try {
            calls::GstCallMedia media(calls::GstSources::testPattern(0));
            // Video is asked for in all rows, so a rejected video line comes from what the offer
            // holds and not from a voice-only link.
            const std::unique_ptr<calls::CallPeerLink> link = await(media.openLink(true));
            await(link->createPeer(hostOnly()));
            const core::Json answer = await(link->acceptOffer(fixtureOffer(file)));
            const calls::SdpSession read = sdpOf(answer);
            // An answer keeps one media line for each offered line, a rejected one included. The
            // check also guards the at(0) and at(1) below, because a failed QCOMPARE returns from
            // the test.
            QCOMPARE(read.media.size(), std::size_t{2});
            const calls::SdpMedia& audioLine = read.media.at(0);
            QCOMPARE(audioLine.direction, QStringLiteral("sendrecv"));
            QCOMPARE(calls::audioFormatFor(audioLine)->payload, opus);
            const calls::SdpMedia& videoLine = read.media.at(1);
            const QString text = QString::fromStdString(answer["sdp"].get<std::string>());
            if (!video) {
                // Port 0 is how SDP rejects a media line.
                QCOMPARE(videoLine.port, 0);
                QCOMPARE(videoLine.direction, QStringLiteral("inactive"));
                // A rejected line must leave the bundle group. The line end is part of the
                // searched text, so "BUNDLE 0 1" does not match.
                QVERIFY(text.contains(QStringLiteral("a=group:BUNDLE 0\r\n")));
            } else {
                QCOMPARE(videoLine.direction, QStringLiteral("sendrecv"));
                // The answer settles on a single format, which also makes at(0) valid in the next
                // check.
                QCOMPARE(videoLine.formats.size(), std::size_t{1});
                QCOMPARE(videoLine.formats.at(0).payload, video->payload);
                if (video->codec == calls::SendFormat::Codec::h264) {
                    // The comparison is case-sensitive, so the answer must spell the profile as
                    // the row does: 42001f.
                    QCOMPARE(fmtpOf(videoLine, video->payload, "profile-level-id"),
                             video->profileLevelId);
                    QCOMPARE(fmtpOf(videoLine, video->payload, "packetization-mode"),
                             QStringLiteral("1"));
                }
            }
            await(link->close());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    // The side that calls restarts ICE: the far side from a new connection that keeps its
    // certificate, or the engine, whose restart offer the far side answers from a new
    // connection. Each side decodes the other's sound (and pictures) before and after, and
    // the engine's new connection shows a new fingerprint.
    void mediaBothWaysBeforeAndAfterARestart_data() {
        QTest::addColumn<bool>("engineCalls");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("h264");
        QTest::newRow("far side calls and restarts: Opus 109, VP8 120") << false << true << false;
        QTest::newRow("far side calls and restarts: H.264 only at 102") << false << true << true;
        QTest::newRow("engine calls and restarts") << true << true << false;
        QTest::newRow("voice, far side calls and restarts: Opus 109") << false << false << false;
        QTest::newRow("voice, engine calls and restarts") << true << false << false;
    }
    void mediaBothWaysBeforeAndAfterARestart() {
        QFETCH(bool, engineCalls);
        QFETCH(bool, video);
        QFETCH(bool, h264);
        try {
            // Opus is at 109 in all rows. The second number is the video payload, 102 for H.264
            // and 120 for VP8; voice rows pass 0 and expect a single media line in negotiate.
            ForeignPeer far(ForeignPeer::Options{109, video ? (h264 ? 102 : 120) : 0, h264});
            calls::GstCallMedia media(calls::GstSources::testPattern(0));
            const std::unique_ptr<calls::CallPeerLink> link = await(media.openLink(video));
            far.onCandidate = [&](const core::Json& c) {
                startTask(link->addRemoteCandidate(c));
            };
            // The engine's candidates wait while the far side has no connection for them yet.
            bool farListens = !engineCalls;
            std::vector<core::Json> held;
            // Connected before createPeer, so that no early candidate is missed.
            QObject::connect(link.get(), &calls::CallPeerLink::candidate, [&](const core::Json& c) {
                if (farListens) {
                    far.addCandidate(c);
                } else {
                    held.push_back(c);
                }
            });
            const auto farAnswers = [&](const core::Json& offer) {
                const core::Json answer = far.answer(offer);
                // The flag goes up once the answer exists and before the held candidates are
                // passed on, so one that arrives meanwhile goes straight across. Taking the vector
                // out with exchange keeps the loop off a list the signal handler may still grow,
                // and leaves it empty for the restart.
                farListens = true;
                for (const core::Json& c : std::exchange(held, {})) {
                    far.addCandidate(c);
                }
                return answer;
            };
            std::vector<calls::CallLink> states;
            QObject::connect(link.get(), &calls::CallPeerLink::linkState,
                             [&](calls::CallLink s) { states.push_back(s); });
            await(link->createPeer(hostOnly()));
            // Waits until both ends are more than 10 past the given counts. With zeros that means
            // at least 11 pictures each way and 11 loud buffers at the far side; with 50 far
            // pictures, at least 61. The engine's sound is a level and not a count, so it is held
            // against a fixed -40 dB. Voice calls skip the picture counts.
            const auto bothDecode = [&](int near, int farFrames, int farLoud) {
                return pumpUntil(
                    [&] {
                        const calls::RemoteMediaStats stats = remoteMediaStats(*link);
                        const bool pictures = !video || (stats.videoFrames > near + 10 &&
                                                         far.counts().videoFrames > farFrames + 10);
                        return pictures && stats.audioPeakDb > -40.0 &&
                               far.counts().loudBuffers > farLoud + 10;
                    },
                    20000);
            };
            // The engine's description of the call, offer or answer: every line sends.
            const auto negotiate = [&](bool restart) {
                core::Json engineSide;
                if (engineCalls) {
                    // Lowered before the offer, on a restart too: candidates of the new connection
                    // are held until the far side has answered with its own new one.
                    farListens = false;
                    engineSide = await(link->createOffer(restart));
                    await(link->acceptAnswer(farAnswers(engineSide)));
                } else {
                    if (restart) {
                        // Comes before offer(), so that the offer describes the new connection.
                        far.restart();
                    }
                    engineSide = await(link->acceptOffer(far.offer()));
                    far.acceptAnswer(engineSide);
                }
                const calls::SdpSession read = sdpOf(engineSide);
                if (read.media.size() != (video ? 2U : 1U)) {
                    // Thrown because QCOMPARE cannot be used in a lambda that returns a value.
                    throw std::runtime_error("not one line for each kind of media");
                }
                for (const calls::SdpMedia& line : read.media) {
                    if (line.direction != QLatin1String("sendrecv")) {
                        throw std::runtime_error("a line does not send and receive");
                    }
                }
                // Whichever side calls, the caller gets the engine's own description, so the first
                // and the restarted one can be compared.
                return engineSide;
            };
            const core::Json first = negotiate(false);
            QVERIFY(bothDecode(0, 0, 0));
            // The link state arrives as a signal and may trail the media, so the test waits for
            // it. The empty check guards back().
            QVERIFY(pumpUntil(
                [&] { return !states.empty() && states.back() == calls::CallLink::connected; }));

            // Counts are taken before the restart, so pictures and sound from the first round
            // cannot satisfy the second wait.
            const int near = remoteMediaStats(*link).videoFrames;
            const int farFrames = far.counts().videoFrames;
            const int farLoud = far.counts().loudBuffers;
            const core::Json restarted = negotiate(true);
            // New ICE credentials alone would not prove a new connection, since an ICE restart can
            // keep the DTLS certificate. The fingerprint must change as well.
            QVERIFY(sdpOf(restarted).fingerprints() != sdpOf(first).fingerprints());
            QVERIFY(sdpOf(restarted).iceUfrag() != sdpOf(first).iceUfrag());
            QVERIFY(bothDecode(near, farFrames, farLoud));
            await(link->close());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestCallInterop)
#include "tst_call_interop.moc"
