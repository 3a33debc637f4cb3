#pragma once

#include <QtCore/QString>

namespace orbelin::devserver {

class ServerClock;

// What a mute request stores: "8h" and "1w" become the ISO time they end at, "forever"
// stays; anything else is refused (INVALID_REQUEST).
QString muteUntilValue(const QString& requested, const ServerClock& clock);

}  // namespace orbelin::devserver
