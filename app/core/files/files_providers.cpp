/*
 * Defines a preferences provider whose own factory throws, so an override must be in place before
 * its first use.
 */
#include "core/files/files_providers.h"

#include "core/base/state_error.h"

namespace orbelin::core {

const Provider<Preferences> sharedPreferencesProvider{
    "sharedPreferences", [](Ref&) -> std::shared_ptr<Preferences> {
        throw NotImplementedError(QStringLiteral("sharedPreferencesProvider must be overridden"));
    }};

}  // namespace orbelin::core
