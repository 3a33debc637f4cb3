#pragma once

#include "core/routing/app_router.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>

class QWidget;

namespace orbelin::core {

class ServiceContainer;

// What a screen is built from: the page that matched (location, query, extra object), the
// router to navigate with and the container to watch services in.
struct ScreenContext {
    const PageEntry& page;
    ui::Navigator& navigator;
    ServiceContainer& container;
};

using ScreenBuilder = std::function<QWidget*(const ScreenContext&)>;

// The builders of the routed screens by screen name ("SignInScreen"). The start-up fills
// it; a subsystem replaces its placeholder by registering its own screen.
class ScreenRegistry {
public:
    void add(const QString& screen, ScreenBuilder builder) {
        builders_[screen] = std::move(builder);
    }
    bool has(const QString& screen) const { return builders_.contains(screen); }
    // The screen, or a placeholder page with its title when none is registered.
    QWidget* build(const ScreenContext& context) const;

private:
    QHash<QString, ScreenBuilder> builders_;
};

}  // namespace orbelin::core
