#pragma once

#include "core/base/json.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orbelin::calls {

// The relay settings the server hands out with a call; shared with the group calls.
struct IceConfig {
    QStringList urls;
    QString username;
    QString credential;
    bool relayOnly = true;

    // {"urls", "username", "credential", "ttl" (not kept), "policy"}; relay-only unless the
    // policy is "all". Null (or absent) gives none; another non-object type throws.
    static std::optional<IceConfig> fromJson(const core::Json& value);

    friend bool operator==(const IceConfig&, const IceConfig&) = default;
};

// The peer connection configuration of a config:
// {"iceServers": [{"urls", "username", "credential"}], "iceTransportPolicy",
//  "sdpSemantics": "unified-plan", "bundlePolicy": "max-bundle"}.
core::Json peerConnectionConfig(const IceConfig& ice);

}  // namespace orbelin::calls
