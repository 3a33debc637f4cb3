#pragma once

#include "core/base/timestamp.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

// The room's text for a send, edit or upload failure. Codes are compared exactly; an
// unknown code, and a wait code without its time, gives "Message not sent".
QString sendErrorText(const core::AppLocalizations& texts, const QString& code,
                      std::optional<core::Timestamp> retryAt = std::nullopt,
                      core::Timestamp now = core::Timestamp::now());

// "Sending again at <time>" in its three forms; the time in local time, "HH:mm" today and
// "MM.dd HH:mm" on another day.
QString retryAtText(const core::AppLocalizations& texts, core::Timestamp time, bool quota,
                    bool storageFull = false, core::Timestamp now = core::Timestamp::now());

}  // namespace orbelin::chats
