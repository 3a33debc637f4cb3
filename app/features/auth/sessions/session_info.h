#pragma once

#include "core/api/session_kind.h"
#include "core/base/json.h"
#include "core/base/timestamp.h"

#include <QtCore/QString>

#include <vector>

namespace orbelin::auth {

// One backend session of the signed-in account, as the Devices list shows it.
struct SessionInfo {
    QString id;
    core::SessionKind kind = core::SessionKind::desktop;
    QString name;
    QString platform;
    core::Timestamp lastSeenAt;
    bool current = false;  // the session of this installation

    // Texts for id, kind, name and platform; createdAt and lastSeenAt parsable times
    // (createdAt is checked, not kept); current an optional bool. Else core::JsonTypeError.
    static SessionInfo fromJson(const core::Json& value);

    friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

// {"sessions": [...]} in the server's order; core::JsonTypeError when it does not read.
std::vector<SessionInfo> readSessionList(const core::Json& body);

}  // namespace orbelin::auth
