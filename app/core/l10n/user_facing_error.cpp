/*
 * Fills in a two-language error sentence: isMongolian picks the text, then every "{support}" is
 * replaced by the build's support address. A sentence without the placeholder comes out unchanged.
 */
#include "core/l10n/user_facing_error.h"

#include "core/base/build_settings.h"
#include "core/l10n/app_localizations.h"

namespace orbelin::core {

QString sentenceText(const AppLocalizations& language, const ErrorSentence& sentence) {
    const std::u16string_view chosen =
        isMongolian(language) ? sentence.mongolian : sentence.english;
    QString text = QString::fromUtf16(chosen.data(), static_cast<qsizetype>(chosen.size()));
    text.replace(QStringLiteral("{support}"), supportEmailAddress());
    return text;
}

QString supportEmailAddress() {
    return build::supportEmail();
}

}  // namespace orbelin::core
