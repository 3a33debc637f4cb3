/*
 * Keeps the values in a map and sends read(), write() and remove() through enter() before they
 * touch it. enter() settles whether the call fails, logs it, waits at the gate while held, and
 * then throws or returns. Since the outcome is fixed before the wait, failures set or cleared
 * during a hold do not change operations already pending.
 */
#include "platform/memory_secure_storage.h"

#include <QtCore/QObject>

#include <qcoro/qcorosignal.h>

namespace orbelin::platform {

// A QObject because qCoro() waits on a signal. Q_OBJECT in a .cpp file needs the .moc include at
// the end.
class MemorySecureStorage::Gate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void released();
};

namespace {

// Op counts from 0 to 2 and indexes the three-element failure arrays; a new Op needs longer arrays
// and a longer loop in clearFailures().
int index(MemorySecureStorage::Op op) {
    return static_cast<int>(op);
}

}  // namespace

MemorySecureStorage::MemorySecureStorage() : gate_(std::make_unique<Gate>()) {}

// Defined here because unique_ptr needs the complete Gate to delete it.
MemorySecureStorage::~MemorySecureStorage() = default;

std::optional<QString> MemorySecureStorage::value(const QString& key) const {
    const auto it = values_.constFind(key);
    if (it == values_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void MemorySecureStorage::failNext(Op op, int count) {
    failNext_[index(op)] += count;
}

void MemorySecureStorage::failKey(const QString& key, Op op) {
    failingKeys_[index(op)].insert(key);
}

void MemorySecureStorage::failKey(const QString& key) {
    for (auto& keys : failingKeys_) {
        keys.insert(key);
    }
}

void MemorySecureStorage::clearFailures() {
    for (int i = 0; i < 3; ++i) {
        failNext_[i] = 0;
        failingKeys_[i].clear();
    }
}

void MemorySecureStorage::hold() {
    held_ = true;
}

void MemorySecureStorage::release() {
    // Cleared before the signal, so operations started by a resumed one find the gate open.
    held_ = false;
    Q_EMIT gate_->released();
}

QCoro::Task<void> MemorySecureStorage::enter(Op op, QString key) {
    bool fail = failingKeys_[index(op)].contains(key);
    // A key failure uses up no count: after failNext(Op::read) and failKey("a"), reading "a" fails
    // and the next read of "b" fails too.
    if (!fail && failNext_[index(op)] > 0) {
        --failNext_[index(op)];
        fail = true;
    }
    calls_.append(Call{op, key, fail});
    if (held_) {
        ++pending_;
        co_await qCoro(gate_.get(), &Gate::released);
        --pending_;
    }
    if (fail) {
        throw SecureStorageError("secure storage failure (injected)");
    }
}

QCoro::Task<std::optional<QString>> MemorySecureStorage::read(QString key) {
    co_await enter(Op::read, key);
    co_return value(key);
}

QCoro::Task<void> MemorySecureStorage::write(QString key, QString value) {
    co_await enter(Op::write, key);
    values_.insert(key, value);
}

QCoro::Task<void> MemorySecureStorage::remove(QString key) {
    co_await enter(Op::remove, key);
    values_.remove(key);
}

}  // namespace orbelin::platform

#include "memory_secure_storage.moc"
