#pragma once

#include <QtCore/QString>

#include <utility>

namespace orbelin::core {

// The active UI language. Screens tell the two forms apart by type (isMongolian), never by
// comparing locale names, and show the English text for anything that is not Mongolian.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    const QString& localeName() const { return localeName_; }

protected:
    explicit AppLocalizations(QString localeName) : localeName_(std::move(localeName)) {}

private:
    QString localeName_;
};

class EnglishTexts final : public AppLocalizations {
public:
    EnglishTexts() : AppLocalizations(QStringLiteral("en")) {}
};

class MongolianTexts final : public AppLocalizations {
public:
    MongolianTexts() : AppLocalizations(QStringLiteral("mn")) {}
};

bool isMongolian(const AppLocalizations& texts);

// The text of the active language: Mongolian for MongolianTexts, English otherwise.
inline QString pickText(const AppLocalizations& texts, const QString& english,
                        const QString& mongolian) {
    return isMongolian(texts) ? mongolian : english;
}
// The same for literals: u"..." pairs and UTF-8 "..." pairs.
inline QString pickText(const AppLocalizations& texts, const char16_t* english,
                        const char16_t* mongolian) {
    return QString::fromUtf16(isMongolian(texts) ? mongolian : english);
}
inline QString pickText(const AppLocalizations& texts, const char* english, const char* mongolian) {
    return QString::fromUtf8(isMongolian(texts) ? mongolian : english);
}

}  // namespace orbelin::core
