#pragma once

#include "core/api/session_kind.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::auth {

// The default device name of a kind and platform. Phones combine brand and model
// ("Samsung Galaxy S24"), browsers name the system of their user agent ("Browser on
// Windows"; for kind web, `model` carries the user agent), desktops use the platform's
// fallback ("Windows computer"). Never empty.
QString deviceNameFor(core::SessionKind kind, const QString& platform,
                      const std::optional<QString>& brand = std::nullopt,
                      const std::optional<QString>& model = std::nullopt);

// A device name fit for the backend: control and format characters dropped (the white
// space ones become a blank), white-space runs collapsed to one blank, trimmed, and cut
// to 64 code points without splitting a surrogate pair.
QString sanitizeDeviceName(const std::optional<QString>& text);

}  // namespace orbelin::auth
