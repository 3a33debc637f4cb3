#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orbelin::devserver {

class DevState;

// Device-link codes. approve and expire throw UnknownRecord for a code the server does not
// have (approve also for one that is no longer pending).
class LinkControls {
public:
    explicit LinkControls(DevState& state) : state_(state) {}

    // As a phone of that user approving the code.
    void approve(const QString& code, qint64 userId);
    void expire(const QString& code);
    // Every code issued, oldest first.
    QStringList codes() const;

private:
    DevState& state_;
};

}  // namespace orbelin::devserver
