/*
 * Copies the guard's present state onto a button; nothing here watches the guard, so later changes
 * need another call.
 */
#include "ui/widgets/submit_button.h"

#include "ui/guard/submit_guard.h"

#include <QtWidgets/QAbstractButton>

namespace orbelin::ui {

void syncSubmitButton(QAbstractButton& button, const SubmitGuard& guard, const QString& label) {
    button.setText(guard.cooldownLabel().value_or(label));
    button.setEnabled(guard.canSubmit());
}

}  // namespace orbelin::ui
