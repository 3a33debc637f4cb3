/*
 * Supplies the short wordings of a bubble, each given in English and Mongolian to pickText, which
 * chooses by the localizations passed in. Nothing is cached here, so a caller that keeps a
 * returned string has to ask again after a language change.
 */
#include "features/chats/bubble/bubble_texts.h"

#include "core/l10n/app_localizations.h"
#include "features/chats/bubble/bubble_inputs.h"
#include "features/chats/engine/chat_outbox_texts.h"

namespace orbelin::chats {

using core::pickText;

QString forwardedText(const core::AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Forwarded"), QStringLiteral("Дамжуулсан"));
}

QString editedText(const core::AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Edited"), QStringLiteral("Засварласан"));
}

QString messageDeletedText(const core::AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Message deleted"), QStringLiteral("Мессеж устгагдсан"));
}

QString messageNotAvailableText(const core::AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Message not available"),
                    QStringLiteral("Мессеж байхгүй"));
}

QString photoText(const core::AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Photo"), QStringLiteral("Зураг"));
}

QString videoText(const core::AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Video"), QStringLiteral("Видео"));
}

// Words the glyph rather than the message status, so the spoken label follows the same choice
// statusGlyphOf made for the icon: a sent message is "Read" once its glyph is doneAll and "Sent"
// before that.
QString statusLabel(const core::AppLocalizations& texts, StatusGlyph glyph) {
    switch (glyph) {
        case StatusGlyph::schedule:
            return pickText(texts, QStringLiteral("Sending"), QStringLiteral("Илгээж байна"));
        case StatusGlyph::error:
            return pickText(texts, QStringLiteral("Not sent"), QStringLiteral("Илгээж чадсангүй"));
        case StatusGlyph::doneAll:
            return pickText(texts, QStringLiteral("Read"), QStringLiteral("Уншсан"));
        case StatusGlyph::done:
            // Leaves the switch for the shared return below, which also serves as the fallback for
            // a value outside the enum.
            break;
    }
    return pickText(texts, QStringLiteral("Sent"), QStringLiteral("Илгээсэн"));
}

QString uploadWaitText(const core::AppLocalizations& texts, const UploadWait& wait,
                       core::Timestamp now) {
    // Unpacks the wait for the outbox's wording; `now` comes from the caller, so no clock is read
    // here.
    return retryAtText(texts, wait.until, wait.mediaQuota, wait.storageFull, now);
}

}  // namespace orbelin::chats
