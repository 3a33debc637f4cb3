#pragma once

#include "devserver/http/fault.h"

#include <QtCore/QList>

#include <optional>

namespace orbelin::devserver {

// The scripted faults, matched per method and path in the order they were added.
class FaultList {
public:
    void add(const Fault& fault);
    void clear();

    // The first fault that matches, with one use counted off it; a fault whose uses are
    // spent is removed.
    std::optional<Fault> take(const QString& method, const QString& path);

private:
    QList<Fault> faults_;
};

}  // namespace orbelin::devserver
