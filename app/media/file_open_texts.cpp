/*
 * Supplies the sentences shown around opening chat files, each handed to core::pickText as an
 * English and a Mongolian text. fileOpenFailureText chooses among three of them by the type of an
 * exception.
 */
#include "media/file_open_texts.h"

#include "core/l10n/app_localizations.h"
#include "media/media_errors.h"

namespace orbelin::media {

QString blockedFileTypeText(const core::AppLocalizations& texts) {
    return core::pickText(texts, u"Programs and scripts are not opened",
                          u"Програм болон скриптийг нээхгүй");
}

QString noAppForFileText(const core::AppLocalizations& texts) {
    return core::pickText(texts, u"No app on this phone opens this file",
                          u"Энэ файлыг нээх апп утсанд алга");
}

QString fileNotOpenedText(const core::AppLocalizations& texts) {
    return core::pickText(texts, u"The file could not be opened", u"Файлыг нээж чадсангүй");
}

QString fileOpenFailureText(const core::AppLocalizations& texts, const std::exception_ptr& error) {
    try {
        // Rethrowing lets the catch clauses tell the type apart. The pointer must hold an
        // exception: rethrowing a null one is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const NoAppForFile&) {
        return noAppForFileText(texts);
    } catch (const BlockedFileType&) {
        return blockedFileTypeText(texts);
    } catch (...) {
        // This clause also keeps unexpected errors from leaving the function.
        return fileNotOpenedText(texts);
    }
}

QString showInFolderText(const core::AppLocalizations& texts) {
    return core::pickText(texts, u"Show in folder", u"Хавтсанд харуулах");
}

}  // namespace orbelin::media
