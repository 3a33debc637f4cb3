#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace orbelin::devserver {

// Times travel as ISO-8601 UTC text, e.g. "2024-05-01T09:30:00.000Z".
inline QString nowIso() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}
inline qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace orbelin::devserver
