#pragma once

#include "core/runtime/provider.h"

#include <QtCore/QObject>

namespace orbelin::calls {

// True while a one-to-one or group call rings, connects or runs. Call buttons are disabled
// and the composer offers no recording while it is set. The call side sets it from its
// controllers' change notifications; watchers hear changed() only when the value moved.
class CallActiveFlag : public QObject {
    Q_OBJECT
public:
    explicit CallActiveFlag(QObject* parent = nullptr) : QObject(parent) {}

    bool value() const { return value_; }
    void set(bool active);

Q_SIGNALS:
    void changed();

private:
    bool value_ = false;
};

// One flag per container, false at start.
extern const core::Provider<CallActiveFlag> callActiveFlagProvider;

}  // namespace orbelin::calls
