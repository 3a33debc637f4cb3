#pragma once

#include "core/l10n/app_localizations.h"

#include <QtCore/QStringView>

#include <memory>
#include <stdexcept>

namespace orbelin::core {

// Asked to load a language the app does not have.
class UnsupportedLocaleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Hands out the language object for a locale tag. The objects hold no data, so loading is
// immediate and never needs repeating.
class AppLocalizationsDelegate {
public:
    // True when the tag's canonical language code is "en" or "mn".
    bool isSupported(QStringView localeTag) const;
    // EnglishTexts for "en", MongolianTexts for "mn"; throws UnsupportedLocaleError otherwise.
    std::shared_ptr<const AppLocalizations> load(QStringView localeTag) const;
    bool shouldReload() const { return false; }
};

}  // namespace orbelin::core
