#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace orbelin::calls {

// One payload format of a media line: its rtpmap and fmtp.
struct SdpFormat {
    int payload = 0;
    QString encoding;  // upper case: "OPUS", "VP8", "H264", "RTX"...
    int clockRate = 0;
    int channels = 0;
    QMap<QString, QString> parameters;  // fmtp, names lower case
};

// One m= line of a session description as the far side wrote it.
struct SdpMedia {
    QString kind;  // "audio", "video", "application"
    int port = 0;
    bool bundleOnly = false;  // port 0 without being rejected
    QString mid;
    QString direction;  // sendrecv, sendonly, recvonly or inactive (the session's by default)
    QString iceUfrag;
    QStringList fingerprints;        // "sha-256 AB:CD:..."; the session's when the line has none
    std::vector<SdpFormat> formats;  // in the line's order of preference

    bool rejected() const { return port == 0 && !bundleOnly; }
    bool farSends() const {
        return !rejected() &&
               (direction == QLatin1String("sendrecv") || direction == QLatin1String("sendonly"));
    }
};

// The parts of a far side's offer or answer that the engine reads itself: the ICE user
// fragment, the certificate fingerprints, and what each media line carries.
struct SdpSession {
    std::vector<SdpMedia> media;

    // Lines end in CRLF or LF; unknown lines are skipped.
    static SdpSession parse(const QString& text);
    QString iceUfrag() const;
    QStringList fingerprints() const;
    // Any line on which the far side sends media.
    bool farSendsMedia() const;
};

// What a sender of ours sends on a line: the codec and the far side's number for it; H.264
// also with the profile and level the far side named.
struct SendFormat {
    enum class Codec { opus, vp8, h264 };
    Codec codec = Codec::opus;
    int payload = 0;
    QString profileLevelId;  // H.264 only

    bool operator==(const SendFormat&) const = default;
};

// An answer of ours with these media lines (by index) rejected: port 0, inactive, and out of
// the BUNDLE group, so the far side knows that nothing will come on them.
QString withRejectedLines(const QString& sdp, const std::vector<int>& lines);

// A description of ours with every "a=fingerprint" line naming `fingerprint`
// ("sha-256 AB:CD:...").
QString withFingerprint(const QString& sdp, const QString& fingerprint);

// Opus at the far side's number; none when the line has no Opus.
std::optional<SendFormat> audioFormatFor(const SdpMedia& media);
// VP8 when the far side takes it, else H.264 that this engine can send (constrained baseline
// or baseline, non-interleaved packets); none when the line offers neither.
std::optional<SendFormat> videoFormatFor(const SdpMedia& media);

}  // namespace orbelin::calls
