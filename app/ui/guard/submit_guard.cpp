/*
 * Runs one submit action at a time and keeps what a form shows about it: busy, the error text and
 * the cooldown. Everything lives in a shared State that the guard owns, while callbacks and a
 * suspended submit() hold only weak references, so the guard may be destroyed while an action is
 * running. Changes are announced through the rebuild callback. A failure that carries a retry wait
 * starts the main cooldown, which blocks further submits until it reaches 0.
 */
#include "ui/guard/submit_guard.h"

#include "core/api/error_text.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/user_facing_error.h"
#include "ui/ui_log.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace orbelin::ui {

namespace {

// Rethrowing is the way to look inside an exception_ptr; any other type than UserFacingError
// yields no wait.
std::optional<std::chrono::microseconds> retryAfterOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const core::UserFacingError& failure) {
        return failure.retryWait();
    } catch (...) {
    }
    return std::nullopt;
}

// The run-time type of a thrown value that is no std::exception: a programming error.
std::optional<QString> nonExceptionTypeName(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception&) {
        return std::nullopt;
    } catch (...) {
        // Inside a catch-all the value has no static type, so the C++ ABI is asked for it. The
        // call works only while the exception is being handled.
        const std::type_info* type = abi::__cxa_current_exception_type();
        if (!type) {
            return QStringLiteral("unknown");
        }
        int status = 0;
        char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type->name());
        // __cxa_demangle allocates with malloc; the name has been copied by now, and freeing null
        // is harmless.
        std::free(demangled);
        return name;
    }
}

}  // namespace

SubmitGuard::SubmitGuard(core::Clock& clock, Rebuild rebuild, Texts texts)
    : state_(std::make_shared<State>(State{clock, std::move(rebuild), std::move(texts)})) {
    state_->cooldown = std::make_unique<CooldownCountdown>(clock);
    QObject::connect(state_->cooldown.get(), &CooldownCountdown::changed,
                     [weak = std::weak_ptr<State>(state_)] {
                         if (auto state = weak.lock()) {
                             state->rebuild();
                         }
                     });
}

// Disconnects before cancelling, so no countdown can call rebuild once the guard is gone, even if
// a resumed submit() still holds the state for a moment.
SubmitGuard::~SubmitGuard() {
    state_->cooldown->disconnect();
    state_->cooldown->cancel();
    for (auto& extra : state_->extraCooldowns) {
        extra->disconnect();
        extra->cancel();
    }
}

bool SubmitGuard::canSubmit() const {
    return !state_->busy && state_->cooldown->secondsLeft() <= 0;
}

QCoro::Task<bool> SubmitGuard::submit(Action action) {
    if (!canSubmit()) {
        co_return false;
    }
    // Set before the first suspension, so a second click in the same turn is refused.
    state_->busy = true;
    state_->errorMessage.reset();
    state_->rebuild();
    // From the suspension on, only this weak pointer and the locals are used, never `this`, which
    // may be destroyed during the wait.
    const std::weak_ptr<State> weak = state_;
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    auto state = weak.lock();
    if (!failure) {
        if (state) {
            state->busy = false;
            state->rebuild();
        }
        // Success is reported even when the guard no longer exists; only the state update is
        // skipped.
        co_return true;
    }
    if (const auto typeName = nonExceptionTypeName(failure)) {
        qCDebug(lcUi).noquote() << QStringLiteral("SubmitGuard: ") + *typeName;
    }
    if (!state) {
        co_return false;
    }
    // Fetching the texts or rebuilding can throw; without this reset `busy` would stay set and
    // refuse every later submit.
    try {
        handleFailure(*state, failure);
    } catch (...) {
        state->busy = false;
        state->rebuild();
        throw;
    }
    state->busy = false;
    state->rebuild();
    co_return false;
}

void SubmitGuard::handleFailure(State& state, std::exception_ptr error) {
    state.errorMessage = core::errorText(state.texts(), error);
    // The message is shown first; starting the cooldown then emits changed(), which rebuilds
    // again.
    state.rebuild();
    if (const auto retryAfter = retryAfterOf(error)) {
        state.cooldown->start(*retryAfter);
    }
}

void SubmitGuard::showFailure(std::exception_ptr error) {
    handleFailure(*state_, std::move(error));
}

void SubmitGuard::clearError() {
    if (state_->errorMessage) {
        state_->errorMessage.reset();
        state_->rebuild();
    }
}

// Extra cooldowns trigger rebuilds but do not affect canSubmit(). The reference stays valid as the
// vector grows, since it holds pointers, but not beyond the guard's state.
CooldownCountdown& SubmitGuard::addCooldown() {
    auto countdown = std::make_unique<CooldownCountdown>(state_->clock);
    QObject::connect(countdown.get(), &CooldownCountdown::changed,
                     [weak = std::weak_ptr<State>(state_)] {
                         if (auto state = weak.lock()) {
                             state->rebuild();
                         }
                     });
    state_->extraCooldowns.push_back(std::move(countdown));
    return *state_->extraCooldowns.back();
}

std::optional<QString> SubmitGuard::cooldownLabel() const {
    const int seconds = state_->cooldown->secondsLeft();
    if (seconds <= 0) {
        return std::nullopt;
    }
    return tryAgainInText(state_->texts(), seconds);
}

QString tryAgainInText(const core::AppLocalizations& texts, int seconds) {
    return core::pickText(texts, QStringLiteral("Try again in %1 s").arg(seconds),
                          QStringLiteral("%1 секундын дараа оролдоно уу").arg(seconds));
}

}  // namespace orbelin::ui
