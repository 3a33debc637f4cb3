#pragma once

#include "core/base/cancel_token.h"

#include <QtCore/QtGlobal>

#include <qcoro/qcorotask.h>

class QWidget;

namespace orbelin::core {
class ServiceContainer;
}

namespace orbelin::blocks {

// Asks "Block this person?" before a block (never before an unblock), makes the change
// and shows a failure in a 4 s snack. True only when the change was made.
QCoro::Task<bool> setUserBlocked(QWidget* context, core::ServiceContainer& container, qint64 userId,
                                 bool block, core::CancelTokenPtr cancel = {});

// The confirmation alone; a dismissal counts as no.
QCoro::Task<bool> confirmBlockDialog(QWidget* context);

}  // namespace orbelin::blocks
