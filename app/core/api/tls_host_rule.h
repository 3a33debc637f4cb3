#pragma once

#include <QtCore/QString>
#include <QtNetwork/QSslCertificate>

namespace orbelin::core {

// Whether a server certificate that chained to a trusted CA names `host` (a URL's host: a
// DNS name or an IP address). Qt's own check also takes the subject's common name when the
// certificate has alternative names, so every TLS client of the app asks this after the
// handshake and before anything of its own goes out:
// - an IP address matches only an IP alternative name, never a DNS name or the common name;
// - a DNS name matches a DNS alternative name, case-insensitively, in its ASCII form; a
//   wildcard counts only as the whole left-most label ("*.example.com"), stands for exactly
//   one label, and needs two labels after it;
// - the common name is read only when the certificate has no DNS or IP alternative name.
bool certificateMatchesHost(const QSslCertificate& certificate, const QString& host);

}  // namespace orbelin::core
