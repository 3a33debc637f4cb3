#pragma once

#include "devserver/http/fault.h"

#include <QtCore/QHash>
#include <QtCore/QList>

#include <optional>

namespace orbelin::devserver {

// The scripted faults, matched per method and path pattern in the order they were added.
class FaultList {
public:
    // An id for applied(); a fault of 0 times is never matched.
    int add(const Fault& fault);
    void clear();

    // The first fault that matches, with one use counted off it; a fault whose uses are
    // spent is removed.
    std::optional<Fault> take(const QString& method, const QString& path);

    // How often the fault was applied (kept after it is spent, until clear()).
    int applied(int id) const { return applied_.value(id); }

private:
    struct Entry {
        int id;
        Fault fault;
    };

    QList<Entry> faults_;
    QHash<int, int> applied_;
    int lastId_ = 0;
};

}  // namespace orbelin::devserver
