#pragma once

#include "core/base/timestamp.h"
#include "features/auth/sessions/session_info.h"

#include <QtCore/QString>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::auth {

// "Android", "iOS", "Windows", "macOS", "Linux", "Web"; any other platform text as it is.
QString platformLabel(const core::AppLocalizations& texts, const QString& platform);

// How long ago, in local time: "Just now", "5 min", "3 h", "Yesterday", "03.03", "2023.11.30".
QString lastSeenAgo(const core::AppLocalizations& texts, core::Timestamp time, core::Timestamp now);

// platformLabel + " · " + "This device" / "Active now" (seen within 16 minutes) /
// "Last seen " + lastSeenAgo.
QString sessionSubtitle(const core::AppLocalizations& texts, const SessionInfo& session,
                        core::Timestamp now);

}  // namespace orbelin::auth
