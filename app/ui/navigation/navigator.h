#pragma once

#include <QtCore/QString>

#include <any>

namespace orbelin::ui {

// How screens move between locations ("/home/chats/room?id=12"). The app router implements
// it; screens get it from their host and never know the route table. `extra` carries an
// object the target screen reads (a profile already loaded, say); empty when none.
class Navigator {
public:
    virtual ~Navigator() = default;

    // Replaces the current stack with the location's.
    virtual void go(const QString& location, std::any extra = {}) = 0;
    // Puts the location on top of the current stack.
    virtual void push(const QString& location, std::any extra = {}) = 0;
    // Closes the top screen; does nothing at a stack's root.
    virtual void pop() = 0;
    virtual bool canPop() const = 0;
    // The full location shown now, path and query.
    virtual QString location() const = 0;
    // Whether the location leads to a screen that exists (its route's screen is registered):
    // an entry that would lead to a screen still to come is not shown.
    virtual bool hasScreen(const QString& location) const {
        (void)location;
        return true;
    }
    // The full location a pop() would show; empty when nothing can pop.
    virtual QString locationBelow() const { return {}; }
    // A back button is shown only when the page below exists: popping onto a screen still to
    // come leads nowhere.
    bool canGoBack() const { return canPop() && hasScreen(locationBelow()); }
};

}  // namespace orbelin::ui
