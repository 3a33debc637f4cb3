/*
 * Builds the closing pages of a browser sign-in from one shared HTML frame, with a Mongolian
 * heading and an English paragraph.
 */
#include "features/auth/oauth/result_pages.h"

#include <QtCore/QString>

namespace orbelin::auth {

namespace {

// The texts go into the markup as they stand, so pass plain text without HTML characters. The meta
// charset, toUtf8 and kResultPageContentType must all name the same encoding, or the Cyrillic
// heading shows garbled.
QByteArray resultPage(const QString& heading, const QString& paragraph) {
    const QString page =
        QStringLiteral(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Orbelin</title>"
            "</head><body style=\"font-family:sans-serif;text-align:center;"
            "margin-top:20vh\"><h2>") +
        heading + QStringLiteral("</h2><p>") + paragraph + QStringLiteral("</p></body></html>\n");
    return page.toUtf8();
}

}  // namespace

QByteArray signInSuccessPage() {
    return resultPage(QStringLiteral("Нэвтэрлээ. Orbelin руу буцна уу."),
                      QStringLiteral("Signed in. Return to Orbelin."));
}

QByteArray signInCancelledPage() {
    return resultPage(QStringLiteral("Нэвтэрсэнгүй."), QStringLiteral("Sign-in was cancelled."));
}

}  // namespace orbelin::auth
