#pragma once

#include <QtCore/QString>

#include <optional>

namespace orbelin::core {

// What kind of client a session belongs to; the wire carries the value name.
enum class SessionKind { phone, desktop, web };

QString sessionKindName(SessionKind kind);  // "desktop"
QString toString(SessionKind kind);         // "SessionKind.desktop"
std::optional<SessionKind> sessionKindFromName(const QString& name);

}  // namespace orbelin::core
