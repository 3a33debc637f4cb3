/*
 * Keeps one authenticated chat socket open while the owner wants it and passes its frames on.
 * connectLoop gets a token, opens a socket and waits in authenticate until that socket ends, then
 * chooses between an immediate retry, a back-off and stopping. Meanwhile routeFrame emits call and
 * link frames directly and sends the rest through queueFrame to runFrames on the shared serial
 * chain. resume, pause, holdConnection and dispose steer the loop through wantsSocket_ and the
 * wake signal. The coroutines test their guard after a suspension before touching members again,
 * because the object may be gone by then.
 */
#include "core/api/socket/chat_connection.h"

#include "core/api/api_error.h"
#include "core/base/clock.h"
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "core/runtime/async/serial_queue.h"

#include <algorithm>

namespace orbelin::core {

using std::chrono::milliseconds;

namespace {

constexpr int kNormalClose = 1000;

// An exception_ptr can only be inspected by rethrowing it. Anything but an ApiError with this code
// gives false, and connectLoop then treats it as an ordinary failure with a back-off.
bool isRefusedSession(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& apiError) {
        return apiError.code() == QLatin1String("INVALID_REFRESH_TOKEN");
    } catch (...) {
        return false;
    }
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

milliseconds chatReconnectDelay(int attempt) {
    // The clamp keeps the shift in range for any attempt: 0 or less gives 1 s like attempt 1, and
    // attempt 6 or more gives 32 s, which the next line cuts to 30 s.
    const int exponent = std::clamp(attempt - 1, 0, 5);
    return std::min(milliseconds(1000LL << exponent), milliseconds(30'000));
}

ChatConnection::ChatConnection(QUrl socketUrl, ChatConnectionHooks hooks, SerialQueue& chain,
                               Clock& clock, QObject* parent)
    : QObject(parent)
    , socketUrl_(std::move(socketUrl))
    , hooks_(std::move(hooks))
    , chain_(chain)
    , clock_(clock)
    , tasks_(QStringLiteral("chat connection"), lcChats) {}

ChatConnection::~ChatConnection() {
    disposed_ = true;
    wantsSocket_ = false;
    wake();
    if (currentSocket_) {
        currentSocket_->close();
    }
}

void ChatConnection::setState(ChatConnectionState state) {
    // Once disposed the state freezes at its last value, so the loop's final move to offline sends
    // no signal.
    if (state == state_ || disposed_) {
        return;
    }
    state_ = state;
    Q_EMIT stateChanged(state);
}

void ChatConnection::wake() {
    wakeSignal_.setValue();
}

void ChatConnection::startLoop() {
    if (loopRunning_ || disposed_) {
        return;
    }
    // Set before the task starts and cleared by connectLoop on its way out, which keeps a second
    // loop from starting beside it.
    loopRunning_ = true;
    tasks_.start(QStringLiteral("chat connect loop"), connectLoop());
}

void ChatConnection::resume() {
    if (disposed_) {
        return;
    }
    paused_ = false;
    wantsSocket_ = true;
    // Three cases: no loop, so one is started; a synchronised socket, which is only
    // resynchronised; otherwise a loop still connecting or backing off, where the wake matters
    // only to a back-off.
    if (!loopRunning_) {
        startLoop();
    } else if (authenticatedSocket_ && hooks_.resync) {
        hooks_.resync(authenticatedSocket_);
    } else {
        retryNow();
    }
}

void ChatConnection::retryNow() {
    // A wake outside the wait is forgotten when the next wait begins.
    if (loopRunning_ && wantsSocket_ && !disposed_) {
        wake();
    }
}

void ChatConnection::pause() {
    paused_ = true;
    // While a call holds the connection only paused_ is recorded. wantsSocket_ stays set, and
    // holdConnection(false) recognises the deferred pause by that pair.
    if (heldByCall_ && !disposed_) {
        return;
    }
    wantsSocket_ = false;
    if (hooks_.onReleased) {
        hooks_.onReleased();
    }
    wake();
    // The member is emptied before the close, so code that runs because of the close finds no
    // current socket. The loop holds its own pointer and learns of the end through the socket's
    // closed signal.
    if (ChatSocketPtr socket = std::exchange(currentSocket_, nullptr)) {
        socket->close();
    }
}

void ChatConnection::holdConnection(bool hold) {
    // Stored before the branches below, because pause() reads heldByCall_ and would return early
    // again if the old value were still there.
    heldByCall_ = hold;
    if (disposed_) {
        return;
    }
    if (!hold && paused_ && wantsSocket_) {
        pause();  // the pause the hold had deferred
    } else if (hold && paused_ && !wantsSocket_) {
        wantsSocket_ = true;
        if (!loopRunning_) {
            startLoop();
        } else {
            wake();
        }
    }
}

void ChatConnection::dispose() {
    if (disposed_) {
        return;
    }
    disposed_ = true;
    wantsSocket_ = false;
    streamsClosed_ = true;
    wake();
    if (ChatSocketPtr socket = std::exchange(currentSocket_, nullptr)) {
        socket->close();
    }
}

void ChatConnection::sendTyping(qint64 roomId) {
    const Timestamp now = clock_.now();
    if (state_ != ChatConnectionState::online) {
        return;
    }
    const auto it = typingSentAt_.find(roomId);
    // A signal for the same room 2.9 s after the last is dropped, one at exactly 3 s goes out.
    // Other rooms have their own entry and are not held back.
    if (it != typingSentAt_.end() &&
        now.micros() - it->second.micros() <
            std::chrono::duration_cast<std::chrono::microseconds>(kTypingSpacing).count()) {
        return;
    }
    typingSentAt_[roomId] = now;
    if (currentSocket_) {
        currentSocket_->send(Json{{"type", "typing"}, {"roomId", roomId}});
    }
}

QCoro::Task<void> ChatConnection::connectLoop() {
    const TaskScope::Guard alive = tasks_.guard();
    int attempt = 0;
    std::optional<QString> stale;
    try {
        while (wantsSocket_ && !disposed_) {
            setState(ChatConnectionState::connecting);
            std::optional<int> closeCode;
            std::optional<QString> token;
            std::exception_ptr failure;
            try {
                auto tokenTask = hooks_.accessToken(stale);
                const QString t = co_await std::move(tokenTask);
                if (!alive) {
                    co_return;
                }
                token = t;
                auto openTask = hooks_.connect(socketUrl_);
                ChatSocketPtr socket = co_await std::move(openTask);
                if (!alive) {
                    socket->close();
                    co_return;
                }
                // A pause or dispose during the opening could not close this socket, since
                // currentSocket_ was not set yet, so it is closed here.
                if (!wantsSocket_ || disposed_) {
                    socket->close();
                    currentSocket_.reset();
                    if (hooks_.dropConnection) {
                        hooks_.dropConnection();
                    }
                    break;
                }
                currentSocket_ = socket;
                attemptReset_ = false;
                // The callback runs only after the on-connect work has succeeded. A connection
                // that gets "ready" but fails its synchronisation therefore leaves the attempt
                // count alone, and the delays keep growing.
                auto session = authenticate(socket, t, [this] { attemptReset_ = true; });
                closeCode = co_await std::move(session);
                if (!alive) {
                    co_return;
                }
                if (attemptReset_) {
                    attempt = 0;
                }
                stale.reset();
            } catch (...) {
                failure = std::current_exception();
            }
            if (!alive) {
                co_return;
            }
            // A refused session ends the loop with no further attempt. wantsSocket_ is left as it
            // is; a later resume() finds no loop running and starts a new one.
            if (failure && isRefusedSession(failure)) {
                currentSocket_.reset();
                if (hooks_.dropConnection) {
                    hooks_.dropConnection();
                }
                break;
            }
            if (failure) {
                logFailure(lcChats, QStringLiteral("chat socket failed"), failure);
            }
            currentSocket_.reset();
            if (hooks_.dropConnection) {
                hooks_.dropConnection();
            }
            setState(ChatConnectionState::offline);
            if (!wantsSocket_ || disposed_) {
                break;
            }
            // This code stops the loop and clears the wish for a socket, so nothing reconnects
            // until resume(), or a hold during a pause, asks for one again.
            if (closeCode == 4429) {
                wantsSocket_ = false;
                break;
            }
            // The token just used is handed back as stale, so the next accessToken call knows not
            // to return it. With attempt at 0 the retry is immediate and counts as attempt 1; if
            // that one is refused too, attempt becomes 2 and the default delay is 2 s.
            if ((closeCode == 4401 || closeCode == 4403) && token) {
                stale = token;
                if (attempt == 0) {
                    attempt = 1;
                    continue;
                }
            }
            ++attempt;
            auto wait = waitBeforeReconnect(hooks_.reconnectDelay(attempt));
            co_await std::move(wait);
            if (!alive) {
                co_return;
            }
        }
    } catch (...) {
        // The flag must be cleared on this path as well, or startLoop would refuse every later
        // start. The exception still travels on to the task scope.
        if (alive) {
            loopRunning_ = false;
            setState(ChatConnectionState::offline);
        }
        throw;
    }
    loopRunning_ = false;
    setState(ChatConnectionState::offline);
}

QCoro::Task<std::optional<int>> ChatConnection::authenticate(ChatSocketPtr socket, QString token,
                                                             std::function<void()> onReady) {
    const TaskScope::Guard alive = tasks_.guard();
    // Each connection gets a fresh signal and flag; otherwise the "ready" of an earlier socket
    // would count for this one.
    ready_ = OneShot<>();
    readySeen_ = false;
    OneShot<> ready = ready_;
    const OneShot<> closed = socket->closedSignal();
    // The socket stores this sink, so capturing it by shared pointer would make it own itself and
    // never be freed.
    socket->setFrameSink([this, alive, weak = std::weak_ptr<ChatSocket>(socket)](Json frame) {
        if (!alive) {
            return;
        }
        if (ChatSocketPtr s = weak.lock()) {
            routeFrame(s, std::move(frame));
        }
    });
    // Removes the sink on every way out of the coroutine, exceptions included. The reference stays
    // valid because the socket parameter outlives the local variables.
    struct Unsubscribe {
        ChatSocket& s;
        ~Unsubscribe() { s.setFrameSink({}); }
    } unsubscribe{*socket};

    socket->send(Json{{"type", "auth"}, {"token", token.toStdString()}});

    // 0 ready, 1 closed, 2 time limit.
    OneShot<int> first;
    // Copies of a OneShot share their state, so these handlers all settle the value awaited below.
    // Both subscriptions and the timer are released as soon as an outcome is known.
    const auto offReady = ready.onSet([first]() mutable { first.setValue(0); });
    const auto offClosed = closed.onSet([first]() mutable { first.setValue(1); });
    std::unique_ptr<Timer> limit = clock_.createTimer();
    limit->setSingleShot(true);
    connect(limit.get(), &Timer::timeout, this, [first]() mutable { first.setValue(2); });
    limit->start(kReadyLimit);
    const int outcome = co_await first;
    limit->stop();
    offReady();
    offClosed();
    if (!alive) {
        co_return std::nullopt;
    }
    // A missed time limit returns no close code, so connectLoop falls through its code rules to
    // the ordinary back-off.
    if (outcome == 2) {
        socket->close();
        co_return std::nullopt;
    }
    if (outcome == 1) {
        co_return socket->closeCode();
    }
    setState(ChatConnectionState::online);
    // The synchronisation runs as its own task while this coroutine goes on to wait for the close.
    // If it fails it closes the socket, which ends that wait and brings connectLoop to its
    // back-off.
    afterReady(socket, std::move(onReady));
    co_await closed.settled();
    co_return socket->closeCode();
}

void ChatConnection::afterReady(const ChatSocketPtr& socket, std::function<void()> onReady) {
    if (!hooks_.onConnected) {
        onReady();
        return;
    }
    tasks_.start(QStringLiteral("chat sync"),
                 [this, socket, onReady = std::move(onReady)]() -> QCoro::Task<void> {
                     const TaskScope::Guard alive = tasks_.guard();
                     auto job = chain_.run([this, socket] { return hooks_.onConnected(socket); });
                     try {
                         co_await std::move(job);
                     } catch (const std::exception& error) {
                         if (!alive) {
                             co_return;
                         }
                         logFailure(lcChats, QStringLiteral("chat sync failed"), error);
                         socket->close();
                         co_return;
                     }
                     // If the socket closed during the synchronisation, attemptReset_ may already
                     // belong to the next connection, so an outdated success must not set it.
                     if (alive && socket->isOpen()) {
                         onReady();
                     }
                 });
}

void ChatConnection::routeFrame(const ChatSocketPtr& socket, Json frame) {
    const auto typeIt = frame.find("type");
    if (typeIt == frame.end() || !typeIt->is_string()) {
        return;
    }
    const std::string& type = typeIt->get_ref<const std::string&>();
    // Until "ready" has come, frames of any other type are dropped. A second "ready" later on is
    // queued like an ordinary chat frame.
    if (!readySeen_) {
        if (type == "ready") {
            readySeen_ = true;
            ready_.setValue();
        }
        return;
    }
    // Call frames skip the chain, so they do not wait behind a running synchronisation or queued
    // chat frames.
    if (startsWith(type, "call.")) {
        if (!streamsClosed_) {
            Q_EMIT callFrame(frame);
        }
        return;
    }
    if (type == "error") {
        // An error without a text callId falls through to the chain as a chat frame.
        const auto callId = frame.find("callId");
        if (callId != frame.end() && callId->is_string()) {
            if (!streamsClosed_) {
                Q_EMIT callFrame(frame);
            }
            return;
        }
    }
    if (type == "link.rejected") {
        if (!streamsClosed_) {
            Q_EMIT linkFrame(frame);
        }
        return;
    }
    queueFrame(socket, std::move(frame));
}

struct ChatConnection::FrameJob {
    ChatSocketPtr socket;
    ChatFrameRun frames;
    bool started = false;
};

int ChatConnection::framesWaiting() const {
    return waitingFrames_ && !waitingFrames_->started
               ? static_cast<int>(waitingFrames_->frames.size())
               : 0;
}

void ChatConnection::queueFrame(const ChatSocketPtr& socket, Json frame) {
    if (!hooks_.handleFrame && !hooks_.handleFrames) {
        return;
    }
    // A frame joins the job still waiting while nothing else was queued behind it, so the
    // order with the chain's other jobs stays the order of arrival.
    const auto submitted = [this] {
        // A job moving from waiting to started leaves this sum unchanged, while a newly queued job
        // raises it. If it was 7 after the frame job was posted and is now 8, another job stands
        // behind it and the next frame needs its own job.
        return chain_.startedCount() + static_cast<std::uint64_t>(chain_.waitingCount());
    };
    if (waitingFrames_ && !waitingFrames_->started && waitingFrames_->socket == socket &&
        submitted() == frameJobTail_) {
        waitingFrames_->frames.push_back(std::move(frame));
        return;
    }
    auto job = std::make_shared<FrameJob>();
    job->socket = socket;
    // Moved all the way from the socket's decoder to the handler, never copied.
    job->frames.push_back(std::move(frame));
    waitingFrames_ = job;
    // The job logs its own failures, so nobody awaits it.
    chain_.post([this, job, alive = tasks_.guard()]() mutable {
        return runFrames(std::move(job), std::move(alive));
    });
    // Read after the post so that the count includes the frame job itself.
    frameJobTail_ = submitted();
}

QCoro::Task<void> ChatConnection::runFrames(std::shared_ptr<FrameJob> job, TaskScope::Guard alive) {
    if (!alive) {
        co_return;
    }
    // From here queueFrame no longer appends to this job, so the deque does not grow while a hook
    // is working on it. Later frames open a new job.
    job->started = true;
    if (waitingFrames_ == job) {
        waitingFrames_.reset();
    }
    ChatFrameRun& frames = job->frames;
    // The loop ends on an empty deque, so a handleFrames hook that returns normally must have
    // taken at least one frame.
    while (!frames.empty() && alive) {
        const std::size_t before = frames.size();
        try {
            if (hooks_.handleFrames) {
                auto apply = hooks_.handleFrames(job->socket, frames);
                co_await std::move(apply);
            } else {
                Json frame = std::move(frames.front());
                frames.pop_front();
                auto apply = hooks_.handleFrame(job->socket, std::move(frame));
                co_await std::move(apply);
            }
        } catch (const std::exception& error) {
            logFailure(lcChats, QStringLiteral("chat frame not handled"), error);
            // Guarantees progress after an error. With 3 frames, a hook that takes one and throws
            // is called again for 2; if it then throws without taking any, the front one is
            // dropped and 1 remains.
            if (frames.size() == before) {
                frames.pop_front();
            }
        }
    }
}

QCoro::Task<void> ChatConnection::waitBeforeReconnect(milliseconds delay) {
    // A signal left set by an earlier wake would end this wait at once, so it is replaced first.
    // An unset one is kept.
    if (wakeSignal_.isSet()) {
        wakeSignal_ = OneShot<>();
    }
    const OneShot<> wakeSignal = wakeSignal_;
    OneShot<> done;
    const auto offWake = wakeSignal.onSet([done]() mutable { done.setValue(); });
    std::unique_ptr<Timer> timer = clock_.createTimer();
    timer->setSingleShot(true);
    connect(timer.get(), &Timer::timeout, this, [done]() mutable { done.setValue(); });
    timer->start(delay);
    co_await done.settled();
    offWake();
}

}  // namespace orbelin::core
