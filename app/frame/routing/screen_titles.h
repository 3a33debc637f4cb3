#pragma once

#include <QtCore/QString>

namespace orbelin::core {
class AppLocalizations;
}  // namespace orbelin::core

namespace orbelin::frame {

// The title of a routed screen by its name ("ChatsScreen"), in the active language; the
// placeholder pages of screens still to come show it. Empty for an unknown name.
QString screenTitle(const QString& screen, const core::AppLocalizations& texts);

// The router's error page.
QString pageNotFoundText(const core::AppLocalizations& texts);
QString homeButtonText(const core::AppLocalizations& texts);
// The barrier behind a dialog page, for assistive technology.
QString dismissBarrierText(const core::AppLocalizations& texts);

}  // namespace orbelin::frame
