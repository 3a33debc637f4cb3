#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace orbelin::core {
class Preferences;
}

namespace orbelin::auth {

// Set while a user is signed in, removed only when a sign-out cleanup ran to its end, so an
// interrupted cleanup runs again at the next start.
class CleanupPendingFlag {
public:
    virtual ~CleanupPendingFlag() = default;
    virtual bool value() const = 0;
    virtual QCoro::Task<void> set(bool pending) = 0;
};

class InMemoryCleanupPendingFlag final : public CleanupPendingFlag {
public:
    bool value() const override { return value_; }
    QCoro::Task<void> set(bool pending) override;

private:
    bool value_ = false;
};

// The preference bool "auth.cleanupPending"; false when absent. Clearing removes the key
// rather than storing false.
class PreferencesCleanupPendingFlag final : public CleanupPendingFlag {
public:
    static constexpr const char* kKey = "auth.cleanupPending";
    explicit PreferencesCleanupPendingFlag(core::Preferences& preferences)
        : preferences_(preferences) {}

    bool value() const override;
    QCoro::Task<void> set(bool pending) override;

private:
    core::Preferences& preferences_;
};

}  // namespace orbelin::auth
