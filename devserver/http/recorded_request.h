#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <utility>

namespace orbelin::devserver {

// One request as the server read it, before it was answered. Kept in the request log.
struct RecordedRequest {
    QString method;                                    // "GET", "POST", ...
    QString path;                                      // decoded, without the query
    QByteArray query;                                  // encoded, without the "?"
    QList<std::pair<QByteArray, QByteArray>> headers;  // as received, in order
    QByteArray body;
    bool hasAuthorization = false;
    QByteArray authorization;  // the raw "Authorization" value

    // The first header of that name, compared without regard to case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

}  // namespace orbelin::devserver
