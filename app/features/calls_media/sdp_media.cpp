/*
 * Reads the far side's session description into media lines, picks from a line the codec to send,
 * and edits description texts. The parser makes one pass: an m= line creates its formats, the
 * rtpmap and fmtp lines after it fill them in, and session values then fill what a media line left
 * open. The codec choice works on these parsed lines, while the two editing functions work on raw
 * text split at CRLF, so a text with bare LF would count as a single line there. Media lines are
 * counted from 0 in the order of the text.
 */
#include "features/calls_media/sdp_media.h"

#include <algorithm>

namespace orbelin::calls {

namespace {

bool isDirection(const QString& attribute) {
    return attribute == QLatin1String("sendrecv") || attribute == QLatin1String("sendonly") ||
           attribute == QLatin1String("recvonly") || attribute == QLatin1String("inactive");
}

// The format an rtpmap or fmtp value ("109 ...") is about; none for a number the line lacks.
SdpFormat* formatOf(SdpMedia& media, const QString& value) {
    bool ok = false;
    const int payload = value.section(QLatin1Char(' '), 0, 0).toInt(&ok);
    const auto it = std::find_if(media.formats.begin(), media.formats.end(),
                                 [payload](const SdpFormat& f) { return f.payload == payload; });
    // The pointer goes into media.formats and holds only while that vector does not grow. The
    // parser adds a line's formats at its m= line, before it reads any attribute.
    return !ok || it == media.formats.end() ? nullptr : &*it;
}

// "a=rtpmap:109 opus/48000/2"
void readRtpmap(SdpMedia& media, const QString& value) {
    SdpFormat* format = formatOf(media, value);
    if (!format) {
        return;
    }
    const QStringList parts = value.section(QLatin1Char(' '), 1).trimmed().split(QLatin1Char('/'));
    // value() gives an empty string past the end, so "VP8/90000" leaves channels at 0. Upper case
    // lets the codec choice compare names exactly.
    format->encoding = parts.value(0).toUpper();
    format->clockRate = parts.value(1).toInt();
    format->channels = parts.value(2).toInt();
}

// "a=fmtp:106 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"
void readFmtp(SdpMedia& media, const QString& value) {
    SdpFormat* format = formatOf(media, value);
    if (!format) {
        return;
    }
    const QStringList pairs =
        value.section(QLatin1Char(' '), 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& pair : pairs) {
        const QString name = pair.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        if (!name.isEmpty()) {
            // The value is everything after the first '=', so one that itself ends in '=' stays
            // whole. A name without '=' gets an empty value, and a repeated name keeps its last
            // one.
            format->parameters.insert(name, pair.section(QLatin1Char('='), 1).trimmed());
        }
    }
}

// The baseline profiles (profile_idc 66, any constraint flags): openh264 writes constrained
// baseline, which a baseline decoder takes too. Single NAL units (mode 0) would need slices
// under the path's MTU, so only the non-interleaved mode.
bool sendableH264(const SdpFormat& format) {
    // Of "42e01f", 42 is the profile (0x42 = 66), e0 the constraint flags, which are not checked,
    // and 1f the level, which must not be zero. A parameter the line does not give reads as an
    // empty string, and the format is refused.
    const QString profile = format.parameters.value(QStringLiteral("profile-level-id"));
    const QString mode = format.parameters.value(QStringLiteral("packetization-mode"));
    bool ok = false;
    return format.encoding == QLatin1String("H264") && mode == QLatin1String("1") &&
           profile.size() == 6 && profile.left(2).toInt(&ok, 16) == 0x42 && ok &&
           profile.mid(4, 2).toInt(&ok, 16) > 0 && ok;
}

}  // namespace

SdpSession SdpSession::parse(const QString& text) {
    SdpSession out;
    // Stands when neither the session nor the media line names a direction, which is SDP's
    // default.
    QString sessionDirection = QStringLiteral("sendrecv");
    QString sessionUfrag;
    QStringList sessionFingerprints;
    SdpMedia* media = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (line.startsWith(QLatin1String("m="))) {
            SdpMedia next;
            const QStringList parts = line.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            next.kind = parts.value(0);
            // The port may be followed by a count, as in "49170/2"; only the number before the
            // slash is kept.
            next.port = parts.value(1).section(QLatin1Char('/'), 0, 0).toInt();
            // Payload numbers follow the kind, port and protocol: "audio 9 UDP/TLS/RTP/SAVPF 109
            // 0" gives 109 and 0. Words such as "webrtc-datachannel" are no numbers and add no
            // format.
            for (qsizetype i = 3; i < parts.size(); ++i) {
                bool ok = false;
                const int payload = parts.at(i).toInt(&ok);
                if (ok) {
                    next.formats.push_back(SdpFormat{payload, {}, 0, 0, {}});
                }
            }
            out.media.push_back(std::move(next));
            // Adding a line may move the earlier ones in memory, so the pointer is taken anew
            // after each push_back.
            media = &out.media.back();
            continue;
        }
        if (!line.startsWith(QLatin1String("a="))) {
            continue;
        }
        const QString attribute = line.mid(2).section(QLatin1Char(':'), 0, 0);
        // Only the first colon separates name and value, so the colons inside a fingerprint
        // survive. A flag such as "sendrecv" has an empty value.
        const QString value = line.mid(2).section(QLatin1Char(':'), 1).trimmed();
        if (!media) {
            if (isDirection(attribute)) {
                sessionDirection = attribute;
            } else if (attribute == QLatin1String("ice-ufrag")) {
                sessionUfrag = value;
            } else if (attribute == QLatin1String("fingerprint")) {
                sessionFingerprints.append(value);
            }
            continue;
        }
        if (isDirection(attribute)) {
            media->direction = attribute;
        } else if (attribute == QLatin1String("bundle-only")) {
            media->bundleOnly = true;
        } else if (attribute == QLatin1String("mid")) {
            media->mid = value;
        } else if (attribute == QLatin1String("ice-ufrag")) {
            media->iceUfrag = value;
        } else if (attribute == QLatin1String("fingerprint")) {
            media->fingerprints.append(value);
        } else if (attribute == QLatin1String("rtpmap")) {
            readRtpmap(*media, value);
        } else if (attribute == QLatin1String("fmtp")) {
            readFmtp(*media, value);
        }
    }
    // A line's own value wins. Fingerprints are replaced as a set: a line with one of its own
    // takes none from the session.
    for (SdpMedia& m : out.media) {
        if (m.direction.isEmpty()) {
            m.direction = sessionDirection;
        }
        if (m.iceUfrag.isEmpty()) {
            m.iceUfrag = sessionUfrag;
        }
        if (m.fingerprints.isEmpty()) {
            m.fingerprints = sessionFingerprints;
        }
    }
    return out;
}

// The first media line with a fragment answers for the whole session, even if that line is
// rejected. Session values count only through the lines they were copied to, so a description
// without m= lines gives an empty string.
QString SdpSession::iceUfrag() const {
    for (const SdpMedia& m : media) {
        if (!m.iceUfrag.isEmpty()) {
            return m.iceUfrag;
        }
    }
    return {};
}

// Bundled lines often repeat one certificate, so equal texts are listed once, in the order of the
// lines.
QStringList SdpSession::fingerprints() const {
    QStringList out;
    for (const SdpMedia& m : media) {
        for (const QString& f : m.fingerprints) {
            if (!out.contains(f)) {
                out.append(f);
            }
        }
    }
    return out;
}

bool SdpSession::farSendsMedia() const {
    return std::any_of(media.begin(), media.end(), [](const SdpMedia& m) { return m.farSends(); });
}

// Works in two passes, because the BUNDLE group stands above the media lines whose mids it lists:
// the first changes the rejected lines and gathers their mids, the second takes those mids out of
// the group.
QString withRejectedLines(const QString& sdp, const std::vector<int>& lines) {
    const auto rejected = [&lines](int index) {
        return std::find(lines.begin(), lines.end(), index) != lines.end();
    };
    QStringList out = sdp.split(QStringLiteral("\r\n"));
    QStringList mids;
    int index = -1;
    for (qsizetype i = 0; i < out.size(); ++i) {
        QString& line = out[i];
        if (line.startsWith(QLatin1String("m="))) {
            ++index;
            if (rejected(index)) {
                QStringList parts = line.split(QLatin1Char(' '));
                if (parts.size() > 1) {
                    parts[1] = QStringLiteral("0");
                }
                line = parts.join(QLatin1Char(' '));
            }
            continue;
        }
        if (index < 0 || !rejected(index)) {
            continue;
        }
        const QString attribute = line.mid(2).section(QLatin1Char(':'), 0, 0);
        if (line.startsWith(QLatin1String("a=")) && isDirection(attribute)) {
            line = QStringLiteral("a=inactive");
        } else if (line == QLatin1String("a=bundle-only")) {
            // With port 0, "bundle-only" would mean that the line is not rejected, so it has to
            // go. Stepping i back keeps the next line, now at this place, from being skipped;
            // `line` must not be used after the removal.
            out.removeAt(i--);
        } else if (line.startsWith(QLatin1String("a=mid:"))) {
            mids.append(line.mid(6).trimmed());
        }
    }
    for (QString& line : out) {
        if (line.startsWith(QLatin1String("a=group:BUNDLE"))) {
            QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The first part is "a=group:BUNDLE" itself and stays. With mid 1 rejected,
            // "a=group:BUNDLE 0 1 2" becomes "a=group:BUNDLE 0 2".
            parts.erase(std::remove_if(parts.begin() + 1, parts.end(),
                                       [&mids](const QString& mid) { return mids.contains(mid); }),
                        parts.end());
            line = parts.join(QLatin1Char(' '));
        }
    }
    return out.join(QStringLiteral("\r\n"));
}

// Replaces the lines that are there and adds none, so a description without a fingerprint comes
// back unchanged.
QString withFingerprint(const QString& sdp, const QString& fingerprint) {
    QStringList lines = sdp.split(QStringLiteral("\r\n"));
    for (QString& line : lines) {
        if (line.startsWith(QLatin1String("a=fingerprint:"))) {
            line = QStringLiteral("a=fingerprint:") + fingerprint;
        }
    }
    return lines.join(QStringLiteral("\r\n"));
}

// The first Opus format in the line's order wins. Port and direction are not looked at, so a
// rejected line can still give a format.
std::optional<SendFormat> audioFormatFor(const SdpMedia& media) {
    for (const SdpFormat& f : media.formats) {
        if (f.encoding == QLatin1String("OPUS") && f.clockRate == 48000) {
            return SendFormat{SendFormat::Codec::opus, f.payload, {}};
        }
    }
    return std::nullopt;
}

// VP8 gets a full pass of its own first, so it wins even when listed later: with 106 as H264 and
// 120 as VP8, the result is 120.
std::optional<SendFormat> videoFormatFor(const SdpMedia& media) {
    for (const SdpFormat& f : media.formats) {
        if (f.encoding == QLatin1String("VP8")) {
            return SendFormat{SendFormat::Codec::vp8, f.payload, {}};
        }
    }
    for (const SdpFormat& f : media.formats) {
        if (sendableH264(f)) {
            // Lower case makes "42E01F" and "42e01f" equal when two SendFormats are compared.
            return SendFormat{SendFormat::Codec::h264, f.payload,
                              f.parameters.value(QStringLiteral("profile-level-id")).toLower()};
        }
    }
    return std::nullopt;
}

}  // namespace orbelin::calls
