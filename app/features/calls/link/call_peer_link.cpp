/*
 * Carries the engine-independent part of a call's peer connection: parsing signal payloads,
 * ordering the negotiation steps and holding back early candidates. Remote candidates wait in a
 * queue until acceptOffer or acceptAnswer has set the remote description, and go straight to the
 * subclass from then on. Closing empties the queue, silences the emitters and runs the subclass's
 * teardown.
 */
#include "features/calls/link/call_peer_link.h"

#include "core/base/state_error.h"
#include "features/calls/calls_log.h"

namespace orbelin::calls {

namespace json = core::json;
using core::Json;

namespace {

std::optional<QString> textOrNull(const Json& payload, const char* key) {
    return json::optString(json::requireObject(payload, "signal payload"), key);
}

}  // namespace

SessionDescription SessionDescription::fromJson(const Json& payload) {
    return SessionDescription{textOrNull(payload, "type"), textOrNull(payload, "sdp")};
}

Json SessionDescription::toJson() const {
    return Json{{"type", json::optionalValue(type)}, {"sdp", json::optionalValue(sdp)}};
}

IceCandidate IceCandidate::fromJson(const Json& payload) {
    IceCandidate c;
    c.candidate = textOrNull(payload, "candidate");
    c.sdpMid = textOrNull(payload, "sdpMid");
    c.sdpMLineIndex = json::optInt(payload, "sdpMLineIndex");
    return c;
}

Json IceCandidate::toJson() const {
    return Json{{"candidate", json::optionalValue(candidate)},
                {"sdpMid", json::optionalValue(sdpMid)},
                {"sdpMLineIndex", json::optionalValue(sdpMLineIndex)}};
}

CallPeerLink::CallPeerLink(bool video, QObject* parent) : QObject(parent), video_(video) {}

CallPeerLink::~CallPeerLink() = default;

QCoro::Task<Json> CallPeerLink::acceptOffer(Json payload) {
    // The order matters: candidates can only be applied to a connection that has its remote
    // description, and the answer is made last. A payload that does not parse throws before
    // anything has changed.
    co_await setRemoteDescription(SessionDescription::fromJson(payload));
    co_await flushCandidates();
    co_return co_await createAnswer();
}

QCoro::Task<void> CallPeerLink::acceptAnswer(Json payload) {
    co_await setRemoteDescription(SessionDescription::fromJson(payload));
    co_await flushCandidates();
}

QCoro::Task<void> CallPeerLink::addRemoteCandidate(Json payload) {
    IceCandidate c = IceCandidate::fromJson(payload);
    if (!remoteDescriptionSet_) {
        if (static_cast<int>(queued_.size()) >= kMaxQueuedCandidates) {
            // The post-increment logs the first drop only. With 256 candidates waiting, the 257th
            // is logged and dropped, and the 258th is just counted.
            if (droppedCandidates_++ == 0) {
                qCDebug(lcCalls) << "call: early candidates over" << kMaxQueuedCandidates
                                 << "dropped";
            }
            co_return;
        }
        queued_.push_back(std::move(c));
        co_return;
    }
    co_await applyCandidate(std::move(c));
}

QCoro::Task<void> CallPeerLink::flushCandidates() {
    // Set before the first await, so a candidate arriving during the flush is applied directly;
    // queued, it would be left behind, as the queue has already been taken. On a later negotiation
    // the queue is empty and the loop does nothing.
    remoteDescriptionSet_ = true;
    std::vector<IceCandidate> copy;
    // The loop runs over its own vector, so close() can clear queued_ during an await without
    // invalidating the iteration.
    copy.swap(queued_);
    for (IceCandidate& c : copy) {
        co_await applyCandidate(std::move(c));
    }
}

QCoro::Task<void> CallPeerLink::close() {
    if (closed_) {
        co_return;
    }
    // Set before the teardown, so signals it provokes are swallowed and a second close() returns
    // at once, without waiting for the first.
    closed_ = true;
    queued_.clear();
    co_await teardown();
}

void CallPeerLink::emitCandidate(const Json& c) {
    if (!closed_) {
        Q_EMIT candidate(c);
    }
}

void CallPeerLink::emitLinkState(CallLink state) {
    if (!closed_) {
        Q_EMIT linkState(state);
    }
}

void CallPeerLink::emitMediaLost(MediaLoss loss) {
    if (!closed_) {
        Q_EMIT mediaLost(loss);
    }
}

std::optional<CallLink> callLinkOfIceState(const QString& state) {
    if (state == QLatin1String("new") || state == QLatin1String("checking")) {
        return CallLink::connecting;
    }
    if (state == QLatin1String("connected") || state == QLatin1String("completed")) {
        return CallLink::connected;
    }
    if (state == QLatin1String("disconnected")) {
        return CallLink::disconnected;
    }
    if (state == QLatin1String("failed")) {
        return CallLink::failed;
    }
    return std::nullopt;
}

}  // namespace orbelin::calls
