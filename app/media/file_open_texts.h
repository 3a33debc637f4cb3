#pragma once

#include <QtCore/QString>

#include <exception>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::media {

// What a screen shows when a chat file is refused or cannot be opened (the room and the
// shared media section say the same).
QString blockedFileTypeText(const core::AppLocalizations& texts);
// No application on this system takes the file.
QString noAppForFileText(const core::AppLocalizations& texts);
// "The file could not be opened": any failure that has no sentence of its own.
QString fileNotOpenedText(const core::AppLocalizations& texts);
// The text of an error from MediaDownloader::openFile; anything unexpected reads "could not
// be opened".
QString fileOpenFailureText(const core::AppLocalizations& texts, const std::exception_ptr& error);
// The snack bar's way to a file that no application opens: its folder.
QString showInFolderText(const core::AppLocalizations& texts);

}  // namespace orbelin::media
