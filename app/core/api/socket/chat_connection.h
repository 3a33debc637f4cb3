#pragma once

#include "core/api/socket/chat_socket.h"
#include "core/api/socket/chat_socket_connector.h"
#include "core/base/async/one_shot.h"
#include "core/base/json.h"
#include "core/base/timestamp.h"
#include "core/runtime/async/task_scope.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace orbelin::core {

class Clock;
class SerialQueue;

// 2^(min(max(n - 1, 0), 5)) s, at most 30 s: 1, 2, 4, 8, 16, 30, 30, ... for n = 1, 2, ...
std::chrono::milliseconds chatReconnectDelay(int attempt);

inline constexpr std::chrono::milliseconds kReadyLimit{10'000};
// Chat frames of one socket in arrival order, handed to the owner together.
using ChatFrameRun = std::deque<Json>;
inline constexpr std::chrono::milliseconds kTypingSpacing{3'000};

// What the owner of the connection (the chat engine) plugs in.
struct ChatConnectionHooks {
    ChatSocketConnect connect;
    // ApiClient::validAccessToken: refreshes first when no token is held or it is `stale`.
    std::function<QCoro::Task<QString>(std::optional<QString> stale)> accessToken;
    std::function<std::chrono::milliseconds(int attempt)> reconnectDelay = chatReconnectDelay;
    // The on-connect synchronisation; queued on the chain once "ready" came.
    std::function<QCoro::Task<void>(ChatSocketPtr socket)> onConnected;
    // One chat frame, applied on the chain in arrival order (when handleFrames is not set).
    std::function<QCoro::Task<void>(ChatSocketPtr socket, Json frame)> handleFrame;
    // The frames that came while the chain was busy, applied in one chain job: the hook takes
    // them from the front as it handles them. When it throws, the error is logged, what it
    // took is gone (the front frame, if it took none) and it is called again for the rest.
    std::function<QCoro::Task<void>(ChatSocketPtr socket, ChatFrameRun& frames)> handleFrames;
    // After every connection: the owner forgets what belonged to it (outbox in flight...).
    std::function<void()> dropConnection;
    // The socket was let go by a pause (the owner stops its uploads).
    std::function<void()> onReleased;
    // A resume found the socket still connected and synchronised.
    std::function<void(ChatSocketPtr socket)> resync;
};

// The chat socket session of one account: the connect loop with its token, "ready" wait,
// close-code rules and back-off; the wake-able wait; the router that sends call and link
// frames to their signals and every other frame to the owner's serial chain; pause, resume
// and the connection hold of calls; the typing signal's rate limit. Event loop only.
class ChatConnection : public QObject {
    Q_OBJECT
public:
    ChatConnection(QUrl socketUrl, ChatConnectionHooks hooks, SerialQueue& chain, Clock& clock,
                   QObject* parent = nullptr);
    ~ChatConnection() override;

    ChatConnectionState state() const { return state_; }
    bool wantsSocket() const { return wantsSocket_; }
    bool loopRunning() const { return loopRunning_; }
    bool isPaused() const { return paused_; }
    bool isHeldByCall() const { return heldByCall_; }
    bool isDisposed() const { return disposed_; }
    const ChatSocketPtr& currentSocket() const { return currentSocket_; }
    const ChatSocketPtr& authenticatedSocket() const { return authenticatedSocket_; }
    // Set by the owner's on-connect synchronisation once its room sync succeeded.
    void setAuthenticatedSocket(ChatSocketPtr socket) { authenticatedSocket_ = std::move(socket); }

    // The engine wants the socket (app in the foreground). A loop waiting out its back-off
    // tries again at once: the window was just activated.
    void resume();
    // Ends a back-off wait at once (the network came back): the next attempt starts now and
    // the attempt count stays. Nothing while a connection is open or being opened.
    void retryNow();
    void pause();
    void holdConnection(bool hold);
    // Ends the loop for good: wanted cleared, wait woken, socket closed, streams closed.
    void dispose();

    // Rate-limited typing signal: one per room per 3 s, only while online.
    void sendTyping(qint64 roomId);

    // Frames of the current connection (also used by tests and benchmarks). The frame is
    // moved on to its stream or the chain: pass it with std::move where it is not needed after.
    void routeFrame(const ChatSocketPtr& socket, Json frame);
    // Frames gathered for a chain job that has not started yet.
    int framesWaiting() const;

Q_SIGNALS:
    void stateChanged(orbelin::core::ChatConnectionState state);
    // "call.*" frames and "error" frames with a text "callId".
    void callFrame(const orbelin::core::Json& frame);
    void linkFrame(const orbelin::core::Json& frame);

private:
    void setState(ChatConnectionState state);
    void startLoop();
    QCoro::Task<void> connectLoop();
    QCoro::Task<std::optional<int>> authenticate(ChatSocketPtr socket, QString token,
                                                 std::function<void()> onReady);
    QCoro::Task<void> waitBeforeReconnect(std::chrono::milliseconds delay);
    void wake();
    void afterReady(const ChatSocketPtr& socket, std::function<void()> onReady);
    void queueFrame(const ChatSocketPtr& socket, Json frame);
    struct FrameJob;
    QCoro::Task<void> runFrames(std::shared_ptr<FrameJob> job, TaskScope::Guard alive);

    QUrl socketUrl_;
    ChatConnectionHooks hooks_;
    SerialQueue& chain_;
    Clock& clock_;

    ChatConnectionState state_ = ChatConnectionState::offline;
    bool wantsSocket_ = false;
    bool paused_ = false;
    bool heldByCall_ = false;
    bool loopRunning_ = false;
    bool disposed_ = false;
    bool streamsClosed_ = false;
    bool attemptReset_ = false;  // the on-ready callback of the running connection ran
    OneShot<> wakeSignal_;
    ChatSocketPtr currentSocket_;
    ChatSocketPtr authenticatedSocket_;
    // The "ready" of the connection being authenticated; frames before it are dropped.
    OneShot<> ready_;
    bool readySeen_ = false;
    std::unordered_map<qint64, Timestamp> typingSentAt_;
    // The frame job still waiting on the chain, which later frames of its socket join while
    // no other job was queued behind it; `frameJobTail_` is the chain's count of jobs then.
    std::shared_ptr<FrameJob> waitingFrames_;
    std::uint64_t frameJobTail_ = 0;

    TaskScope tasks_;  // last: goes first
};

}  // namespace orbelin::core
