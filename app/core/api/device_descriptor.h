#pragma once

#include "core/api/session_kind.h"
#include "core/base/json.h"

#include <QtCore/QString>

namespace orbelin::core {

// This installation as the backend sees it; sent with every sign-in exchange, refresh and
// QR link start. The name is never empty and at most 64 code points.
struct DeviceDescriptor {
    SessionKind kind = SessionKind::desktop;
    QString installId;
    QString name;
    QString platform;

    // {"kind", "installId", "name", "platform"}, all four always present.
    core::Json toJson() const;

    friend bool operator==(const DeviceDescriptor&, const DeviceDescriptor&) = default;
};

}  // namespace orbelin::core
