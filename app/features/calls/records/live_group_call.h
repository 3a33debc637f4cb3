#pragma once

#include "features/calls/records/call_enums.h"

#include <QtCore/QString>

namespace orbelin::calls {

// A group call going on in a room, as the group calls service reports it; the chats list
// shows its kind, the room its size and the way in.
struct LiveGroupCall {
    QString callId;
    CallKind kind = CallKind::voice;
    int participants = 0;
    int maxParticipants = 0;

    bool isFull() const { return maxParticipants > 0 && participants >= maxParticipants; }
    friend bool operator==(const LiveGroupCall&, const LiveGroupCall&) = default;
};

}  // namespace orbelin::calls
