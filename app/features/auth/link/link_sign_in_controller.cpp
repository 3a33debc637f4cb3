/*
 * Drives the computer's side of a QR sign-in: it fetches a code, shows it, rotates it and polls
 * until a session is approved. restart() opens a new generation and runs startCode; onStarted then
 * stores the code and sets the rotation and poll timers. A poll tick covers both the current and
 * the previous code, and an approval ends the run and hands over the session. The coroutines check
 * guard and generation again after a wait, since a restart, dispose or destruction may have come
 * in between.
 */
#include "features/auth/link/link_sign_in_controller.h"

#include "core/api/api_error.h"
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/auth/link/link_api.h"

#include <cmath>

namespace orbelin::auth {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The pointer passed in must not be null; an exception that is not an ApiError gives nullptr.
const core::ApiError* apiErrorIn(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const core::ApiError& e) {
        // The exception object lives as long as `error` does.
        return &e;
    } catch (...) {
        return nullptr;
    }
}

// True also proves that `error` is not null, so callers may read its retryAfter() after a match.
bool isHttp(const core::ApiError* error, std::initializer_list<int> statuses) {
    if (!error || error->kind() != core::ApiErrorKind::http || !error->status()) {
        return false;
    }
    for (const int status : statuses) {
        if (*error->status() == status) {
            return true;
        }
    }
    return false;
}

// The stopped timer may be the sender of the running signal: delete it later.
void cancelTimer(std::unique_ptr<core::Timer>& timer) {
    if (timer) {
        timer->stop();
        timer.release()->deleteLater();
    }
}

}  // namespace

LinkSignInController::LinkSignInController(LinkApi& api, DeviceSource device,
                                           ApprovalHandler onApproved, core::Clock& clock,
                                           RandomSource random, QObject* parent)
    : QObject(parent)
    , api_(api)
    , device_(std::move(device))
    , onApproved_(std::move(onApproved))
    , clock_(clock)
    , random_(std::move(random))
    , generator_(QRandomGenerator::securelySeeded())
    , notify_(this, [this] { Q_EMIT changed(); })
    , tasks_(QStringLiteral("link sign-in"), lcAuth) {}

LinkSignInController::~LinkSignInController() {
    stopTimers();
}

double LinkSignInController::random() {
    return random_ ? random_() : generator_.generateDouble();
}

// Spreads a delay over 80 to 120 percent, so that many computers do not ask in step: 30 s becomes
// 24 s at random 0 and 30 s at 0.5.
microseconds LinkSignInController::jitter(microseconds d) {
    return microseconds(std::llround(static_cast<double>(d.count()) * (0.8 + 0.4 * random())));
}

microseconds LinkSignInController::retryDelay(std::optional<std::chrono::seconds> retryAfter,
                                              microseconds fallback) {
    // A wait named by the server is only lengthened, by up to 20 percent: 10 s at random 0.5
    // becomes 11 s.
    if (retryAfter) {
        const double base = static_cast<double>(microseconds(*retryAfter).count());
        return microseconds(std::llround(base * (1.0 + 0.2 * random())));
    }
    return jitter(fallback);
}

// A start made in generation 3 is stale once restart() has moved on to 4, and its late answer is
// dropped.
bool LinkSignInController::isStale(std::uint64_t gen) const {
    return disposed_ || finished_ || gen != generation_;
}

void LinkSignInController::restart() {
    if (disposed_) {
        return;
    }
    // Coroutines still waiting from the earlier run turn stale here and cannot touch the new
    // codes.
    ++generation_;
    finished_ = false;
    stopTimers();
    forgetCodes();
    // Set before startCode runs, so a scheduleStart in the meantime does not ask for a second
    // code.
    starting_ = true;
    lastStartAt_ = clock_.now();
    setPanelState(LinkPanelWaiting{});
    tasks_.start(QStringLiteral("link code start"), startCode(generation_));
}

void LinkSignInController::dispose() {
    // Set before the flush, so a listener that calls restart() from changed() starts nothing.
    disposed_ = true;
    stopTimers();
    notify_.flush();  // what changed before dispose() is still told
    disconnect(this, &LinkSignInController::changed, nullptr, nullptr);
}

QCoro::Task<void> LinkSignInController::startCode(std::uint64_t gen) {
    const core::TaskScope::Guard self = tasks_.guard();
    std::exception_ptr failure;
    try {
        auto describing = device_();
        const core::DeviceDescriptor device = co_await std::move(describing);
        // `self` is tested first because isStale reads members, which are gone if the controller
        // was destroyed during the wait.
        if (!self || isStale(gen)) {
            co_return;
        }
        auto request = api_.start(device, tasks_.token());
        const LinkStart start = co_await std::move(request);
        if (!self || isStale(gen)) {
            co_return;
        }
        onStarted(start.code, start.pollSecret);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || isStale(gen)) {
        co_return;
    }
    // A stale start must not get this far: the flag may by then belong to a newer start.
    starting_ = false;
    onStartFailed(failure);
}

void LinkSignInController::onStarted(const QString& code, const QString& pollSecret) {
    starting_ = false;
    auto fresh = std::make_shared<LinkCode>();
    fresh->code = code;
    fresh->pollSecret = pollSecret;
    fresh->localExpiry = clock_.now().plus(localLifetime);
    // The replaced code is still polled, so a phone that scanned it just before the rotation can
    // approve it. When B arrives, A becomes previous; when C arrives, B takes that place and A is
    // polled no more.
    if (current_) {
        previous_ = std::move(current_);
    }
    current_ = fresh;
    cancelTimer(rotationTimer_);
    rotationTimer_ = makeTimer(rotationAfter, [this] { scheduleStart(false); });
    // Has no effect while a tick is pending, so a rotation keeps the running poll rhythm.
    schedulePoll(true);
    setPanelState(LinkCodeShown{code});
}

void LinkSignInController::onStartFailed(const std::exception_ptr& error) {
    const core::ApiError* apiError = apiErrorIn(error);
    // These statuses count as a backend without link sign-in, so no retry is set.
    if (isHttp(apiError, {404, 405, 501})) {
        stopTimers();
        forgetCodes();
        setPanelState(LinkUnsupported{});
        return;
    }
    if (isHttp(apiError, {429})) {
        if (!current_) {
            setPanelState(LinkPanelWaiting{});
        }
        cancelTimer(startTimer_);
        // Forced, because this delay takes the place of the start throttle.
        startTimer_ = makeTimer(retryDelay(apiError->retryAfter(), std::chrono::seconds(30)),
                                [this] { scheduleStart(true); });
        return;
    }
    core::logFailure(lcAuth, QStringLiteral("link sign-in: start failed"), error);
    // With no code on screen the failure is shown and no retry is set; restart() begins anew.
    if (!current_) {
        stopTimers();
        previous_.reset();
        setPanelState(
            LinkFailed{apiError != nullptr && apiError->kind() == core::ApiErrorKind::network});
        return;
    }
    // The shown code stays usable; ask again quietly.
    cancelTimer(startTimer_);
    startTimer_ = makeTimer(startThrottle, [this] { scheduleStart(true); });
}

void LinkSignInController::scheduleStart(bool force) {
    if (disposed_ || finished_ || starting_) {
        return;
    }
    cancelTimer(startTimer_);
    microseconds delay{0};
    if (!force && lastStartAt_) {
        // The wait is what remains of the throttle: 4 s after the last start, startThrottle less 4
        // s. If the clock was set back 60 s, the difference would be startThrottle plus 60 s, and
        // the minimum caps it.
        delay =
            std::min<microseconds>(startThrottle, startThrottle - (clock_.now() - *lastStartAt_));
    }
    if (delay < microseconds(1)) {
        lastStartAt_ = clock_.now();
        starting_ = true;
        if (!current_) {
            setPanelState(LinkPanelWaiting{});
        }
        tasks_.start(QStringLiteral("link code start"), startCode(generation_));
        return;
    }
    startTimer_ = makeTimer(delay, [this] { scheduleStart(false); });
}

void LinkSignInController::schedulePoll(bool first) {
    // A pending tick is kept, so there is never a second poll rhythm beside it.
    if (pollTimer_ && pollTimer_->isActive()) {
        return;
    }
    cancelTimer(pollTimer_);
    const microseconds delay = first ? jitter(pollInterval) : microseconds(pollInterval);
    pollTimer_ = makeTimer(delay, [this] { pollTick(); });
}

void LinkSignInController::pollTick() {
    if (disposed_ || finished_) {
        return;
    }
    cancelTimer(pollTimer_);
    // Holds its own references, since pollCode may drop an expired code before the loop ends.
    std::vector<CodePtr> codes;
    if (current_) {
        codes.push_back(current_);
    }
    if (previous_) {
        codes.push_back(previous_);
    }
    // The rhythm stops here without codes; onStarted sets it going again.
    if (codes.empty()) {
        return;
    }
    // The next tick is set before the polls run, so a slow poll never delays the rhythm.
    schedulePoll(false);
    for (const CodePtr& code : codes) {
        tasks_.start(QStringLiteral("link code poll"), pollCode(code));
    }
}

QCoro::Task<void> LinkSignInController::pollCode(CodePtr code) {
    const core::Timestamp now = clock_.now();
    // Ticks do not wait for answers, so a slow or rate-limited code skips this one and is looked
    // at again on the next.
    if (code->polling || (code->backoffUntil && *code->backoffUntil > now)) {
        co_return;
    }
    // Equality counts as expired: a poll due exactly at localExpiry drops the code.
    if (!(now < code->localExpiry)) {
        dropCode(code);
        co_return;
    }
    const core::TaskScope::Guard self = tasks_.guard();
    const std::uint64_t gen = generation_;
    code->polling = true;
    std::optional<LinkPollResult> result;
    std::exception_ptr failure;
    try {
        auto request = api_.poll(code->code, code->pollSecret, tasks_.token());
        result = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the stale check; the code is held by this coroutine, so this works even when
    // the controller is gone.
    code->polling = false;
    if (!self || isStale(gen)) {
        co_return;
    }
    if (failure) {
        const core::ApiError* apiError = apiErrorIn(failure);
        // A 404 means this code is gone, and a 429 pauses only this code, for 8 to 12 s when the
        // server names no wait. After other failures the code stays and the next tick tries again.
        if (isHttp(apiError, {404})) {
            dropCode(code);
        } else if (isHttp(apiError, {429})) {
            code->backoffUntil =
                clock_.now().plus(retryDelay(apiError->retryAfter(), std::chrono::seconds(10)));
        }
        co_return;
    }
    if (const auto* approved = std::get_if<LinkApproved>(&*result)) {
        const core::Session session = approved->session;
        // Set first, so a poll of the other code still in flight turns stale and the approval is
        // handed over once.
        finished_ = true;
        stopTimers();
        forgetCodes();
        setPanelState(LinkApprovedState{});
        if (onApproved_) {
            onApproved_(session);
        }
    } else if (std::holds_alternative<LinkExpired>(*result)) {
        dropCode(code);
    }
}

// Losing the previous code changes nothing on screen; losing the current one clears the panel and
// asks for a replacement within the throttle.
void LinkSignInController::dropCode(const CodePtr& code) {
    if (previous_ == code) {
        previous_.reset();
    }
    if (current_ == code) {
        current_.reset();
        cancelTimer(rotationTimer_);
        setPanelState(LinkPanelWaiting{});
        scheduleStart(false);
    }
}

void LinkSignInController::setPanelState(LinkPanelState state) {
    // The state is stored even after dispose(), but no notice is sent then.
    panelState_ = std::move(state);
    if (!disposed_) {
        notify_.notifyLater();
    }
}

void LinkSignInController::stopTimers() {
    cancelTimer(pollTimer_);
    cancelTimer(rotationTimer_);
    cancelTimer(startTimer_);
}

void LinkSignInController::forgetCodes() {
    current_.reset();
    previous_.reset();
}

// The caller must keep the returned timer, since letting go of it destroys it before it fires.
// Negative delays become zero, and 1500 microseconds become 2 ms.
LinkSignInController::TimerPtr LinkSignInController::makeTimer(microseconds delay,
                                                               std::function<void()> onFire) {
    TimerPtr timer = clock_.createTimer();
    timer->setSingleShot(true);
    connect(timer.get(), &core::Timer::timeout, this, std::move(onFire));
    // Rounded up: a timer must never fire before its delay has passed.
    const auto ms = std::chrono::ceil<milliseconds>(std::max(delay, microseconds(0)));
    timer->start(ms);
    return timer;
}

}  // namespace orbelin::auth
