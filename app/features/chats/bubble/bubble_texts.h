#pragma once

#include "features/chats/bubble/bubble_rules.h"

#include <QtCore/QString>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

struct UploadWait;

// The bubble's own texts in the active language.
QString forwardedText(const core::AppLocalizations& texts);
QString editedText(const core::AppLocalizations& texts);
QString messageDeletedText(const core::AppLocalizations& texts);
QString messageNotAvailableText(const core::AppLocalizations& texts);
QString photoText(const core::AppLocalizations& texts);
QString videoText(const core::AppLocalizations& texts);
// Accessibility label of the status icon.
QString statusLabel(const core::AppLocalizations& texts, StatusGlyph glyph);
// The line under a paused upload.
QString uploadWaitText(const core::AppLocalizations& texts, const UploadWait& wait,
                       core::Timestamp now);

}  // namespace orbelin::chats
