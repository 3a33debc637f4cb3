#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

typedef struct _GstElement GstElement;

namespace orbelin::calls {

// The DTLS identity of one connection: an ECDSA P-256 key with a self-signed certificate.
// Every webrtcbin gets its own, so a connection that replaces another on an ICE restart shows
// the far side a new fingerprint, and the far side starts a new DTLS handshake: a far side
// that only restarted ICE keeps its association for as long as the fingerprint stays.
struct DtlsCertificate {
    QByteArray pem;  // the certificate, then the private key: never logged or stored
    QString fingerprint;

    // About 1.5 ms, unlike the process-wide RSA certificate GStreamer would make.
    static DtlsCertificate make();
};

// "sha-256 AB:CD:..." for the first certificate of a PEM text; empty without one. `algorithm`
// is the name of an SDP fingerprint's hash ("sha-1", "sha-256", "sha-384", "sha-512").
QString pemFingerprint(const QByteArray& pem, const QString& algorithm = QStringLiteral("sha-256"));

// Whether the far side's certificate (PEM) is the one an SDP named: `fingerprints` are the
// values of its "a=fingerprint" lines ("sha-256 AB:CD:..."), case ignored.
bool certificateMatches(const QByteArray& farPem, const QStringList& fingerprints);

// Every DTLS transport the webrtcbin makes from now on takes the certificate. webrtcbin
// writes a wrong fingerprint for a certificate given with its key (it hashes the key too):
// its descriptions need the certificate's own (see withFingerprint).
void useCertificate(GstElement* webrtc, const DtlsCertificate& certificate);

}  // namespace orbelin::calls
