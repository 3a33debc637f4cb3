#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orbelin::core {

// A token that is cancelled at most once, with a reason ("chatRoom closed", "session
// ended"). Callers pass it down to requests; the code that awaits checks it or subscribes.
class CancelToken {
public:
    using Callback = std::function<void(const QString& reason)>;
    using Unregister = std::function<void()>;

    static std::shared_ptr<CancelToken> create() { return std::make_shared<CancelToken>(); }

    bool isCancelled() const { return cancelled_; }
    const QString& reason() const { return reason_; }

    // The first call wins; later calls are ignored. Callbacks run in subscription order,
    // from a copy, so they may unregister themselves or others while running.
    void cancel(const QString& reason);

    // Runs the callback when the token is cancelled, at once when it already is (and then
    // returns a do-nothing function). The returned function removes the callback; it is
    // safe to call after the token is gone.
    [[nodiscard]] Unregister onCancel(Callback callback);

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Callback> callback;
    };
    struct State {
        std::vector<Entry> entries;
    };

    bool cancelled_ = false;
    QString reason_;
    std::uint64_t nextId_ = 1;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

}  // namespace orbelin::core
