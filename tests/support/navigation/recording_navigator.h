#pragma once

#include "ui/navigation/navigator.h"

#include <QtCore/QStringList>

namespace orbelin::test {

// The navigator a screen test hands its screen: it keeps the stack of locations and every
// call ("go /sign-in", "push /sign-up", "pop"), and moves nothing on screen. Header-only and
// outside the support library's folder, which links no UI layer.
class RecordingNavigator final : public ui::Navigator {
public:
    explicit RecordingNavigator(QString start = QStringLiteral("/")) : stack_{std::move(start)} {}

    void go(const QString& location, std::any = {}) override {
        calls.append(QStringLiteral("go ") + location);
        stack_ = {location};
    }
    void push(const QString& location, std::any = {}) override {
        calls.append(QStringLiteral("push ") + location);
        stack_.append(location);
    }
    void pop() override {
        calls.append(QStringLiteral("pop"));
        if (stack_.size() > 1) {
            stack_.removeLast();
        }
    }
    bool canPop() const override { return stack_.size() > 1; }
    QString location() const override { return stack_.last(); }
    bool hasScreen(const QString& location) const override {
        return !missing.contains(location.section(QLatin1Char('?'), 0, 0));
    }
    QString locationBelow() const override {
        return stack_.size() > 1 ? stack_.at(stack_.size() - 2) : QString();
    }

    QStringList calls;
    // The paths whose screens do not exist yet.
    QStringList missing;

private:
    QStringList stack_;
};

}  // namespace orbelin::test
