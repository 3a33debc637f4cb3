/*
 * Readings go through nowMs(), so a stopped clock governs the ISO text too, and advance() adds to
 * whichever time nowMs() reports at that moment.
 */
#include "devserver/state/server_clock.h"

#include <QtCore/QDateTime>

namespace orbelin::devserver {

qint64 ServerClock::nowMs() const {
    return virtualMs_ ? *virtualMs_ : QDateTime::currentMSecsSinceEpoch();
}

QString ServerClock::nowIso() const {
    return isoOf(nowMs());
}

QString ServerClock::isoOf(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

void ServerClock::advance(qint64 ms) {
    virtualMs_ = nowMs() + ms;
}

}  // namespace orbelin::devserver
