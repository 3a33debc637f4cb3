// Reading a far side's session description (offers in the shapes other WebRTC stacks send),
// choosing what our senders send on its lines, our answer's rejected lines and fingerprint,
// and the DTLS certificates of the connections.
#include "features/calls_media/gst_dtls_certificate.h"
#include "features/calls_media/sdp_media.h"
#include "support/test_paths.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

using namespace orbelin::calls;
using Codec = SendFormat::Codec;

// Feeds session descriptions to SdpSession::parse, as fixture files or as text built in place, and
// checks what is read from them: the formats we would send, the ICE name, the fingerprints and
// whether the far side sends. Two further tests rewrite a description and compare the resulting
// text. The last makes real certificates and matches them against fingerprint lists. The metatype
// declared here lets an optional format be a column of the data tables, where an empty optional
// means that nothing can be sent.
Q_DECLARE_METATYPE(std::optional<SendFormat>)

namespace {

// A file that cannot be opened gives an empty string and no error of its own, so the failure shows
// up in the caller's checks on the parsed offer.
QString fixture(const QString& name) {
    QFile file(orbelin::test::fixtureFile(QStringLiteral("calls/") + name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// One video line offering `formats`: "<payload> <encoding> [fmtp]".
SdpMedia videoLine(const QStringList& formats) {
    // Payload numbers belong on the m= line and their attributes below it, so the loop fills two
    // strings and joins them at the end. "101 VP8" adds " 101" to the first and "a=rtpmap:101
    // VP8/90000" to the second.
    QString text = QStringLiteral("v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF");
    QString attributes;
    for (const QString& f : formats) {
        // The split is on every space and only the third part is used as fmtp, so the parameters
        // of a format must be written without spaces.
        const QStringList parts = f.split(QLatin1Char(' '));
        text += QLatin1Char(' ') + parts.at(0);
        attributes += QStringLiteral("a=rtpmap:%1 %2/90000\r\n").arg(parts.at(0), parts.at(1));
        if (parts.size() > 2) {
            attributes += QStringLiteral("a=fmtp:%1 %2\r\n").arg(parts.at(0), parts.at(2));
        }
    }
    return SdpSession::parse(text + QStringLiteral("\r\n") + attributes).media.at(0);
}

SendFormat h264(int payload, const char* profile) {
    return SendFormat{Codec::h264, payload, QString::fromLatin1(profile)};
}

}  // namespace

class TestCallSdp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsOffersOfOtherStacks_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<std::optional<SendFormat>>("audio");
        QTest::addColumn<std::optional<SendFormat>>("video");
        QTest::addColumn<QString>("ufrag");
        QTest::addColumn<QString>("fingerprint");
        const SendFormat opus109{Codec::opus, 109, {}};
        const QString fingerprint1 = QStringLiteral(
            "sha-256 7B:8B:F0:65:5F:78:E2:51:3B:AC:6F:F3:3F:46:1B:35:DC:B8:5F:64:1A:24:C2:43:F0:"
            "A1:58:D0:A1:2C:19:08");
        QTest::newRow("renumbered, with RTX, RED and ULPFEC")
            << QStringLiteral("renumbered_offer.sdp") << std::optional(opus109)
            << std::optional(SendFormat{Codec::vp8, 120, {}}) << QStringLiteral("4ZcD")
            << fingerprint1;
        // The first H.264 line that is baseline and non-interleaved.
        QTest::newRow("H.264 only")
            << QStringLiteral("h264_only_offer.sdp") << std::optional(opus109)
            << std::optional(h264(102, "42001f")) << QStringLiteral("4ZcD") << fingerprint1;
        // The two lines are judged apart: audio still gets its format while video gives an empty
        // optional, and the offer as a whole is still read.
        QTest::newRow("nothing to send on the video line")
            << QStringLiteral("no_sendable_video_offer.sdp")
            << std::optional(SendFormat{Codec::opus, 111, {}}) << std::optional<SendFormat>()
            << QStringLiteral("Tq9e")
            << QStringLiteral(
                   "sha-256 41:0B:26:5C:1F:60:77:8A:9D:0E:3F:52:AE:97:6C:C1:08:12:9B:F4:5E:6D:70:"
                   "AA:31:C2:DD:15:8B:E4:07:39");
        // Fingerprint and ICE credentials for the session only; VP8 after H.264.
        QTest::newRow("session-level attributes")
            << QStringLiteral("session_attributes_offer.sdp") << std::optional(opus109)
            << std::optional(SendFormat{Codec::vp8, 120, {}}) << QStringLiteral("8c1a4f32")
            << QStringLiteral(
                   "sha-256 9C:46:0E:AC:5B:81:2F:23:C0:D7:4B:76:5A:8E:13:F2:44:91:6D:B0:E5:27:AF:"
                   "38:60:0C:94:D1:72:BE:3A:85");
    }
    void readsOffersOfOtherStacks() {
        QFETCH(QString, file);
        QFETCH(std::optional<SendFormat>, audio);
        QFETCH(std::optional<SendFormat>, video);
        QFETCH(QString, ufrag);
        QFETCH(QString, fingerprint);
        const SdpSession offer = SdpSession::parse(fixture(file));
        // A failed QCOMPARE leaves the test function, so checking the count first keeps the at()
        // calls below within range.
        QCOMPARE(offer.media.size(), std::size_t{2});
        QCOMPARE(offer.media.at(0).kind, QStringLiteral("audio"));
        QCOMPARE(offer.media.at(1).kind, QStringLiteral("video"));
        QCOMPARE(audioFormatFor(offer.media.at(0)), audio);
        QCOMPARE(videoFormatFor(offer.media.at(1)), video);
        QCOMPARE(offer.iceUfrag(), ufrag);
        // Exactly one fingerprint is expected from an offer with two media lines, also where it
        // stands only at session level.
        QCOMPARE(offer.fingerprints(), QStringList{fingerprint});
        QVERIFY(offer.farSendsMedia());
    }

    void videoFormatChoice_data() {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<std::optional<SendFormat>>("chosen");
        const auto none = std::optional<SendFormat>();
        // Payload 100 would be good enough alone, as the next row shows, so this row proves that
        // VP8 wins by preference and not by its place in the offer.
        QTest::newRow("VP8 even after H.264")
            << QStringList{QStringLiteral("100 H264 packetization-mode=1;profile-level-id=42e01f"),
                           QStringLiteral("101 VP8")}
            << std::optional(SendFormat{Codec::vp8, 101, {}});
        // The parameters come in the other order and the profile in upper case: they are found by
        // name, and the result carries 42e01f in lower case.
        QTest::newRow("constrained baseline, lower-cased profile")
            << QStringList{QStringLiteral("100 H264 profile-level-id=42E01F;packetization-mode=1")}
            << std::optional(h264(100, "42e01f"));
        // The profile is the one accepted above, so only the packetization mode rules these out.
        // Leaving the mode out counts the same as mode 0, which is its standard default.
        QTest::newRow("single NAL units only")
            << QStringList{QStringLiteral("100 H264 packetization-mode=0;profile-level-id=42e01f"),
                           QStringLiteral("101 H264 profile-level-id=42e01f")}
            << none;
        QTest::newRow("main and high only")
            << QStringList{QStringLiteral("100 H264 packetization-mode=1;profile-level-id=4d001f"),
                           QStringLiteral("101 H264 packetization-mode=1;profile-level-id=64001f")}
            << none;
        // A missing profile is not taken to be baseline, so the right packetization mode alone is
        // not enough.
        QTest::newRow("no profile named")
            << QStringList{QStringLiteral("100 H264 packetization-mode=1")} << none;
        QTest::newRow("VP9 and AV1")
            << QStringList{QStringLiteral("98 VP9"), QStringLiteral("45 AV1")} << none;
    }
    void videoFormatChoice() {
        QFETCH(QStringList, formats);
        QFETCH(std::optional<SendFormat>, chosen);
        QCOMPARE(videoFormatFor(videoLine(formats)), chosen);
    }

    // Whether the far side sends: the line's direction, else the session's; a rejected line
    // sends nothing.
    void farSendsByDirection_data() {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("media");
        QTest::addColumn<bool>("sends");
        QTest::newRow("default") << QString() << QStringLiteral("m=audio 9 RTP/SAVPF 111") << true;
        QTest::newRow("session recvonly")
            << QStringLiteral("a=recvonly") << QStringLiteral("m=audio 9 RTP/SAVPF 111") << false;
        QTest::newRow("line overrides the session")
            << QStringLiteral("a=inactive")
            << QStringLiteral("m=audio 9 RTP/SAVPF 111\r\na=sendonly") << true;
        QTest::newRow("line inactive")
            << QString() << QStringLiteral("m=audio 9 RTP/SAVPF 111\r\na=inactive") << false;
        // Port 0 outweighs the direction: the line says sendrecv and still sends nothing.
        QTest::newRow("rejected line")
            << QString() << QStringLiteral("m=audio 0 RTP/SAVPF 111\r\na=sendrecv") << false;
        // With bundle-only, port 0 means that the line uses the bundle's transport, so it is not a
        // rejection and the default direction applies.
        QTest::newRow("bundled line without a port of its own")
            << QString() << QStringLiteral("m=audio 0 RTP/SAVPF 111\r\na=bundle-only") << true;
    }
    void farSendsByDirection() {
        QFETCH(QString, session);
        QFETCH(QString, media);
        QFETCH(bool, sends);
        // An empty session part leaves a blank line after v=0, and the media part has no line end
        // of its own. The parser has to cope with both for these rows to pass.
        const QString text = QStringLiteral("v=0\r\n") + session + QStringLiteral("\r\n") + media;
        QCOMPARE(SdpSession::parse(text).farSendsMedia(), sends);
    }

    void rejectedLinesLeaveTheBundle() {
        const QString answer = QStringLiteral(
            "v=0\r\na=group:BUNDLE 0 1\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 109\r\na=mid:0\r\na=sendrecv\r\n"
            "m=video 9 UDP/TLS/RTP/SAVPF 98\r\na=mid:1\r\na=bundle-only\r\na=recvonly\r\n");
        // Rejecting the second line takes four edits: its mid leaves the BUNDLE group, its port
        // becomes 0, bundle-only goes and the direction turns inactive. Dropping bundle-only
        // matters because port 0 beside it reads as a live bundled line, as the direction table
        // shows. The line itself stays, since an answer must keep the offer's lines in number and
        // order.
        const QString rejected = withRejectedLines(answer, {1});
        QCOMPARE(rejected, QStringLiteral("v=0\r\na=group:BUNDLE 0\r\n"
                                          "m=audio 9 UDP/TLS/RTP/SAVPF 109\r\na=mid:0\r\n"
                                          "a=sendrecv\r\nm=video 0 UDP/TLS/RTP/SAVPF 98\r\n"
                                          "a=mid:1\r\na=inactive\r\n"));
        const SdpSession read = SdpSession::parse(rejected);
        QVERIFY(read.media.at(0).farSends());
        QCOMPARE(read.media.at(1).port, 0);
        // With nothing to reject the text comes back unchanged, character for character.
        QCOMPARE(withRejectedLines(answer, {}), answer);
    }

    void fingerprintLinesNameTheCertificate() {
        const QString sdp = QStringLiteral(
            "v=0\r\na=fingerprint:sha-256 00:11\r\nm=audio 9 RTP/SAVPF 111\r\n"
            "a=fingerprint:sha-256 00:11\r\na=mid:0\r\n");
        const QString out = withFingerprint(sdp, QStringLiteral("sha-256 AA:BB"));
        // The session's fingerprint and the media line's are both replaced. The count of 2 also
        // shows that no extra line is added.
        QCOMPARE(out.count(QStringLiteral("a=fingerprint:sha-256 AA:BB\r\n")), 2);
        QVERIFY(!out.contains(QStringLiteral("00:11")));
    }

    // Each connection has a certificate of its own, and only the far side's own certificate
    // passes against the fingerprint it named.
    void certificatesAreOwnAndChecked() {
        const DtlsCertificate first = DtlsCertificate::make();
        const DtlsCertificate second = DtlsCertificate::make();
        // SHA-256 gives 32 bytes: 31 upper-case hex pairs with a colon after them, then a last
        // pair without one.
        static const QRegularExpression shape(
            QStringLiteral("^sha-256 ([0-9A-F]{2}:){31}[0-9A-F]{2}$"));
        QVERIFY2(shape.match(first.fingerprint).hasMatch(), qPrintable(first.fingerprint));
        QVERIFY(first.fingerprint != second.fingerprint);
        QVERIFY(first.pem.contains("BEGIN CERTIFICATE"));
        QVERIFY(certificateMatches(first.pem, {first.fingerprint}));
        // One match in the list is enough, wherever it stands, and letter case does not count.
        QVERIFY(certificateMatches(first.pem, {second.fingerprint, first.fingerprint.toLower()}));
        // The hash is chosen by the name in front of the digits, so a SHA-1 fingerprint of the
        // same certificate passes too.
        QVERIFY(
            certificateMatches(first.pem, {pemFingerprint(first.pem, QStringLiteral("sha-1"))}));
        QVERIFY(!certificateMatches(first.pem, {second.fingerprint}));
        // A far side that named no fingerprint is refused; an empty list does not mean that there
        // is nothing to check.
        QVERIFY(!certificateMatches(first.pem, {}));
        // section() keeps what follows the first space, so these are the right SHA-256 digits
        // under the name md5. Matching digits do not pass under another hash's name.
        QVERIFY(!certificateMatches(
            first.pem, {QStringLiteral("md5 ") + first.fingerprint.section(QLatin1Char(' '), 1)}));
        // Text that is no certificate gives false, so callers need no separate check of the PEM
        // first.
        QVERIFY(!certificateMatches(QByteArray("not a certificate"), {first.fingerprint}));
    }
};

QTEST_GUILESS_MAIN(TestCallSdp)
#include "tst_call_sdp.moc"
