#pragma once

#include "core/base/json.h"
#include "features/calls/records/call_record.h"

#include <optional>

namespace orbelin::calls {

// A one-to-one call that rings, as a push or the system call UI hands it over.
struct CallPush {
    QString callId;
    qint64 roomId = 0;
    CallKind kind = CallKind::voice;
    CallPeer caller;

    // None unless "type" is "call", "callId" a non-empty text and "roomId" and "callerId"
    // integers (numbers or numeric texts).
    static std::optional<CallPush> fromData(const core::Json& data);
};

struct GroupCallPush {
    QString callId;
    qint64 roomId = 0;
    CallKind kind = CallKind::voice;
    qint64 starterId = 0;
    std::optional<QString> starterName;
    std::optional<QString> groupName;
    std::optional<QString> avatarUrl;

    static std::optional<GroupCallPush> fromData(const core::Json& data);
};

// The id of a "call_cancel" payload.
std::optional<QString> callCancelId(const core::Json& data);

// A number, or a text that parses as one; anything else gives none.
std::optional<qint64> payloadInt(const core::Json& data, const char* key);

}  // namespace orbelin::calls
