#pragma once

#include "core/base/timestamp.h"

#include <QtCore/QMetaType>
#include <QtCore/QString>

#include <optional>

namespace orbelin::chats {

// A send, edit, upload or scheduled-message failure for the room screen.
struct ChatError {
    QString code;
    std::optional<QString> detail;
    std::optional<core::Timestamp> retryAt;
};

// A message from someone else that concerns me arrived in the room.
struct IncomingMessageEvent {
    qint64 roomId = 0;
};

}  // namespace orbelin::chats

Q_DECLARE_METATYPE(orbelin::chats::ChatError)
Q_DECLARE_METATYPE(orbelin::chats::IncomingMessageEvent)
