#pragma once

#include <QtCore/QString>

class QAbstractButton;

namespace orbelin::ui {

class SubmitGuard;

// The submit control of a guarded form: reads "Try again in N s" while the cooldown runs,
// its own label otherwise, and is enabled exactly when the guard can submit. Screens call
// it from their rebuild step.
void syncSubmitButton(QAbstractButton& button, const SubmitGuard& guard, const QString& label);

}  // namespace orbelin::ui
