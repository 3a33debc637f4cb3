#pragma once

#include "ui/navigation/location.h"

#include <QtCore/QString>

#include <any>

namespace orbelin::ui {

// What a routed screen is opened with: the full location, its parsed path and query, and the
// object the caller passed along (a profile already loaded, say; empty when none).
struct PageArgs {
    QString location;
    Location parsed;
    std::any extra;
};

}  // namespace orbelin::ui
