#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"
#include "features/calls/records/call_enums.h"
#include "features/calls/records/ice_config.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::calls {

// One call as the server describes it; replaced whole when a newer copy arrives.
struct CallRecord {
    QString id;
    qint64 roomId = 0;
    qint64 callerId = 0;
    qint64 calleeId = 0;
    CallKind kind = CallKind::voice;
    CallState state = CallState::ended;
    std::optional<CallEndReason> endReason;
    std::optional<core::Timestamp> createdAt;
    std::optional<core::Timestamp> answeredAt;
    qint64 durationS = 0;

    // Throws core::JsonTypeError for a missing or non-string "id" or non-number ids.
    static CallRecord fromJson(const core::Json& object);
    // {"call": call object}; anything else under "call" throws.
    static CallRecord fromEnvelope(const core::Json& object);

    friend bool operator==(const CallRecord&, const CallRecord&) = default;
};

// The answer of start, get and answer.
struct CallResponse {
    CallRecord call;
    std::optional<IceConfig> ice;  // none: the server offers no relay settings

    static CallResponse fromJson(const core::Json& object);
};

// The other party as the screens show it.
struct CallPeer {
    qint64 id = 0;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    bool deleted = false;

    friend bool operator==(const CallPeer&, const CallPeer&) = default;
};

// What the system call UI is given for a ringing call.
struct IncomingCallInfo {
    CallRecord call;
    std::optional<QString> callerName;
    std::optional<QString> avatarUrl;
};

}  // namespace orbelin::calls
