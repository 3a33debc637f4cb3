#pragma once

#include <QtCore/QString>

#include <optional>

namespace orbelin::auth {

// The maker's web host of this build (host name, optionally ":port"); the legal pages use
// the same host.
QString configuredWebHost();

// The text a computer shows as its link QR code: "https://" + web host + "/link#" + code.
QString linkQrPayload(const QString& code, const QString& webHost = configuredWebHost());

// The link code inside a scanned QR text, or none when the text is not one of our link
// codes for this web host.
std::optional<QString> parseLinkQr(const QString& scanned,
                                   const QString& webHost = configuredWebHost());

}  // namespace orbelin::auth
