/*
 * Carries call payloads from the inbox and the system call UI's events to the call controller. At
 * creation it starts resumeActiveCalls(), which subscribes to both sources and then reopens the
 * listed calls one after another; from then on handle() sorts each payload by its type and action.
 * Work that has to wait runs in tasks_, and the controller is held weakly because it may go away
 * first.
 */
#include "features/calls/call_kit/call_push_router.h"

#include "core/base/log.h"
#include "features/calls/call_kit/call_push.h"
#include "features/calls/calls_log.h"
#include "features/calls/controller/call_controller.h"

namespace orbelin::calls {

namespace json = core::json;
using core::Json;

CallPushRouter::CallPushRouter(CallController& controller, CallKitEvents& events, CallKitPort& port,
                               CallPushInbox* inbox)
    : controller_(&controller)
    , events_(events)
    , port_(port)
    , inbox_(inbox)
    , tasks_(QStringLiteral("CallPushRouter"), lcCalls) {
    // Comes last in construction, as the coroutine uses the ports, the inbox and tasks_.
    tasks_.start(QStringLiteral("call active calls"), [this] { return resumeActiveCalls(); });
}

CallPushRouter::~CallPushRouter() {
    if (inbox_) {
        // The inbox holds a handler that captures this router, so it must be dropped before the
        // router goes.
        inbox_->detach();
    }
    QObject::disconnect(subscription_);
}

// The order of the checks matters: a remote end needs only a callId and comes before the parsers,
// group payloads are dropped next, then ringing calls and last cancellations are tried.
void CallPushRouter::handle(const Json& data) {
    CallController* c = controller_;
    if (!c || !data.is_object()) {
        return;
    }
    const bool coldStart = json::isTrue(data, "coldStartCallKit");
    const std::optional<QString> action = json::looseString(data, "nativeAction");
    const std::optional<QString> callId = json::looseString(data, "callId");
    // Actions on a running call apply only when the payload names that call, so a late payload of
    // an earlier call cannot hang up or mute the present one.
    const bool current = callId && c->call() && c->call()->id == *callId;
    if (coldStart && action == QLatin1String("remoteEnd")) {
        if (current) {
            c->hangUp();
        }
        return;
    }
    if (GroupCallPush::fromData(data)) {
        return;  // the group calls route their own
    }
    if (const std::optional<CallPush> push = CallPush::fromData(data)) {
        if (coldStart && action) {
            if (*action == QLatin1String("accept") || *action == QLatin1String("decline")) {
                // "accept" calls openById with the flags true, false and "decline" with false,
                // true. The push is copied into the task, since the payload reference may not last
                // that long.
                const bool accept = *action == QLatin1String("accept");
                tasks_.start(QStringLiteral("call open by id"), [c, p = *push, accept] {
                    return c->openById(p.callId, accept, !accept, p.caller, true);
                });
            } else if (*action == QLatin1String("end") || *action == QLatin1String("remoteEnd")) {
                if (current) {
                    c->hangUp();
                }
            } else if (*action == QLatin1String("mute")) {
                const std::optional<bool> muted = json::looseBool(data, "muted");
                // The controller only offers a toggle, so it is called just when the wanted state
                // differs; muted true on an already muted call would otherwise unmute it.
                if (current && muted && *muted != c->muted()) {
                    tasks_.start(QStringLiteral("call mute"), [c] { return c->toggleMute(); });
                }
            }
            // An action that matches none of the names also stops here and opens nothing.
            return;
        }
        tasks_.start(QStringLiteral("call open by id"), [c, p = *push] {
            return c->openById(p.callId, false, false, p.caller, false);
        });
        return;
    }
    if (const std::optional<QString> cancelled = callCancelId(data)) {
        // True means the controller dealt with the cancellation. Otherwise the system UI may still
        // list the call, and its entry is ended unless it was accepted there.
        if (c->onCallCancelled(*cancelled, json::looseString(data, "reason"))) {
            return;
        }
        tasks_.start(QStringLiteral("call system entry end"),
                     [this, id = *cancelled]() -> QCoro::Task<void> {
                         CallKitPort& port = port_;
                         try {
                             co_await endSystemCallUnlessAccepted(port, id);
                         } catch (const std::exception& error) {
                             core::logFailure(lcCalls, QStringLiteral("call: not ended"), error);
                         }
                     });
    }
}

QCoro::Task<void> CallPushRouter::resumeActiveCalls() {
    const auto guard = tasks_.guard();
    // Subscribed before the first await, so payloads that arrive while the active calls are being
    // read are not missed. Attaching the inbox can call handle() at once with a held payload.
    subscription_ = QObject::connect(&events_, &CallKitEvents::payload,
                                     [this](const Json& data) { handle(data); });
    if (inbox_) {
        inbox_->attach([this](const Json& data) { handle(data); });
    }
    try {
        const std::vector<SystemCallEntry> entries = co_await port_.activeCalls();
        for (const SystemCallEntry& entry : entries) {
            // Checked on each pass, because the previous openById() may have suspended while the
            // router was destroyed.
            if (!guard) {
                co_return;
            }
            const auto group = entry.extra.find(QStringLiteral("group"));
            if (group != entry.extra.end() && group->second == QLatin1String("1")) {
                continue;  // no group controller in this build
            }
            std::optional<CallPeer> caller;
            const auto peer = entry.extra.find(QStringLiteral("peerId"));
            bool ok = false;
            // A missing or non-numeric peerId leaves ok false, and the call is then opened without
            // caller details.
            const qint64 peerId = peer != entry.extra.end() ? peer->second.toLongLong(&ok) : 0;
            if (ok) {
                caller = CallPeer{peerId, entry.callerName, entry.avatarUrl, false};
            }
            // Read again for each entry, as the controller can disappear during an await.
            CallController* c = controller_;
            if (!c) {
                co_return;
            }
            co_await c->openById(entry.id, entry.accepted, false, caller, true);
        }
    } catch (const std::exception& error) {
        core::logFailure(lcCalls, QStringLiteral("call: active calls not read"), error);
    }
}

}  // namespace orbelin::calls
