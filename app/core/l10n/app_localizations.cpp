/*
 * Tests the runtime type by a pointer cast, which yields null on a mismatch instead of throwing.
 */
#include "core/l10n/app_localizations.h"

namespace orbelin::core {

bool isMongolian(const AppLocalizations& texts) {
    return dynamic_cast<const MongolianTexts*>(&texts) != nullptr;
}

}  // namespace orbelin::core
