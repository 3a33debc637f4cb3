#pragma once

#include "platform/secure_storage.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <memory>

namespace orbelin::platform {

// In-memory secure storage for tests: inspectable values, a log of the calls, injected
// failures, and a gate that holds operations pending so tests can interleave other work.
class MemorySecureStorage final : public SecureStorage {
public:
    enum class Op { read, write, remove };
    struct Call {
        Op op;
        QString key;
        bool failed;
        friend bool operator==(const Call&, const Call&) = default;
    };

    MemorySecureStorage();
    ~MemorySecureStorage() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // Inspection and seeding, synchronous and never failing.
    std::optional<QString> value(const QString& key) const;
    QMap<QString, QString> values() const { return values_; }
    void setValue(const QString& key, const QString& value) { values_.insert(key, value); }
    void clearValue(const QString& key) { values_.remove(key); }

    // The next `count` operations of this kind throw SecureStorageError (counts add up).
    void failNext(Op op, int count = 1);
    // Every operation of this kind on this key throws until clearFailures().
    void failKey(const QString& key, Op op);
    // Every operation on this key throws until clearFailures().
    void failKey(const QString& key);
    void clearFailures();

    // Operations started while held stay pending (after being logged, before acting)
    // until release(); they then run in the order they were started.
    void hold();
    void release();
    int pendingCount() const { return pending_; }

    // Every operation in the order it was started, including failed ones.
    QList<Call> calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

private:
    QCoro::Task<void> enter(Op op, QString key);

    class Gate;
    QMap<QString, QString> values_;
    QList<Call> calls_;
    int failNext_[3] = {0, 0, 0};
    QSet<QString> failingKeys_[3];
    bool held_ = false;
    int pending_ = 0;
    std::unique_ptr<Gate> gate_;
};

}  // namespace orbelin::platform
