/*
 * Runs one-to-one calls in a map held in memory, taking a call from RINGING to ACTIVE to ENDED, or
 * straight from RINGING to ENDED. Requests look the call up through party(), check its state,
 * change it, then push frames to the parties and answer with the call as JSON. Ending goes through
 * finish() and then pushEnded(), in that order, because the frame is built from the finished
 * record. Signal frames take a separate path that can drop, hold or relay them. A timer ends
 * active calls whose party has stayed without a socket too long. Session 0 stands for no
 * particular session throughout.
 */
#include "devserver/calls/call_backend.h"

#include "devserver/chat/chat_state.h"
#include "devserver/chat/room_blocks.h"
#include "devserver/events/event_hub.h"
#include "devserver/state/dev_state.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QMessageAuthenticationCode>

namespace orbelin::devserver {

namespace {

Reply refusal(int status, const char* code) {
    return errorReply(status, code, QString::fromLatin1(code));
}

// An unset value becomes an explicit null, so the key stays in the JSON instead of disappearing.
Json optionalText(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

}  // namespace

// The timer is also the context object of the socketLeft connection. It is declared last and so
// destroyed first, which cuts the connection before calls_ goes away. The handler ignores which
// socket left and checks the whole map again.
CallBackend::CallBackend(DevState& state, ChatState& chats) : state_(state), chats_(chats) {
    sweep_.setInterval(1000);
    sweep_.callOnTimeout([this] { endAbandoned(); });
    QObject::connect(&state_.events(), &EventHub::socketLeft, &sweep_, [this] {
        for (auto& [id, call] : calls_) {
            notePartiesGone(call);
        }
    });
}

Json CallBackend::callJson(const ServerCall& call) const {
    return Json{{"id", call.id.toStdString()},
                {"roomId", call.roomId},
                {"callerId", call.callerId},
                {"calleeId", call.calleeId},
                {"kind", call.kind.toStdString()},
                {"state", call.state.toStdString()},
                {"endReason", optionalText(call.endReason)},
                {"createdAt", call.createdAt.toStdString()},
                {"answeredAt", optionalText(call.answeredAt)},
                {"endedAt", optionalText(call.endedAt)},
                {"durationS", call.durationS}};
}

// coturn's REST credentials: "<expiry>:<user>" signed with the shared secret.
Json CallBackend::iceJson(qint64 userId) const {
    if (config_.iceNull) {
        return nullptr;
    }
    // The clock gives milliseconds and the expiry is in whole seconds: at 1700000000500 ms with a
    // ttl of 600, user 42 gets the username "1700000600:42". The signature covers that exact text,
    // so the username sent must be the one that was hashed.
    const qint64 expiry = state_.clock().nowMs() / 1000 + config_.ttlSeconds;
    const QString username = QStringLiteral("%1:%2").arg(expiry).arg(userId);
    const QByteArray credential =
        config_.turnSecret.isEmpty()
            ? QByteArray()
            : QMessageAuthenticationCode::hash(username.toUtf8(), config_.turnSecret.toUtf8(),
                                               QCryptographicHash::Sha1)
                  .toBase64();
    Json urls = Json::array();
    for (const QString& url : config_.turnUrls) {
        urls.push_back(url.toStdString());
    }
    return Json{{"urls", urls},
                {"username", username.toStdString()},
                {"credential", credential.toStdString()},
                {"ttl", config_.ttlSeconds},
                {"policy", config_.policy.toStdString()}};
}

// The pointer leads into the map. Map nodes stay in place when others are inserted and no method
// here erases a call, so it stays valid, also after the call has ended.
const ServerCall* CallBackend::find(const QString& id) const {
    const auto it = calls_.find(id);
    return it == calls_.end() ? nullptr : &it->second;
}

// Returns copies in the order of the id as text, not of creation: "call-10" comes before "call-2".
std::vector<ServerCall> CallBackend::calls() const {
    std::vector<ServerCall> out;
    for (const auto& [id, call] : calls_) {
        out.push_back(call);
    }
    return out;
}

// An unknown id and a call between other people both give null, so the routes answer the same 404
// for either and don't reveal that the call exists.
ServerCall* CallBackend::party(qint64 me, const QString& id) {
    const auto it = calls_.find(id);
    if (it == calls_.end() || (it->second.callerId != me && it->second.calleeId != me)) {
        return nullptr;
    }
    return &it->second;
}

// Ended calls stay in the map, so the state has to be checked; a ringing call counts as busy for
// both sides.
bool CallBackend::busy(qint64 userId) const {
    for (const auto& [id, call] : calls_) {
        if (call.state != QLatin1String("ENDED") &&
            (call.callerId == userId || call.calleeId == userId)) {
            return true;
        }
    }
    return false;
}

// The duration must be worked out before the state is overwritten, since only an answered call has
// one. It drops the fraction: 61900 ms gives 61 s, and a call that never got past ringing keeps 0.
void CallBackend::finish(ServerCall& call, const char* reason) {
    if (call.state == QLatin1String("ACTIVE")) {
        call.durationS = (state_.clock().nowMs() - call.answeredAtMs) / 1000;
    }
    call.state = QStringLiteral("ENDED");
    call.endReason = QString::fromLatin1(reason);
    call.endedAt = state_.clock().nowIso();
}

// The session that made the request is left out because it reads the result from its reply.
// Callers with no such session pass 0.
void CallBackend::pushEnded(const ServerCall& call, qint64 exceptSession) {
    const Json frame{{"type", "call.ended"}, {"call", callJson(call)}};
    state_.events().pushExceptSession(call.callerId, exceptSession, frame);
    state_.events().pushExceptSession(call.calleeId, exceptSession, frame);
}

int CallBackend::endAll() {
    int ended = 0;
    for (auto& [id, call] : calls_) {
        if (call.state != QLatin1String("ENDED")) {
            finish(call, "FAILED");
            pushEnded(call, 0);
            ++ended;
        }
    }
    return ended;
}

// A start time already noted is kept, so repeated checks don't extend the limit. A party whose
// session is 0 can't be watched and is skipped.
void CallBackend::notePartiesGone(ServerCall& call) {
    if (call.state != QLatin1String("ACTIVE")) {
        return;
    }
    const qint64 now = state_.clock().nowMs();
    const auto note = [&](qint64 session, std::optional<qint64>& since) {
        if (session != 0 && !since && state_.events().sessionSocketCount(session) == 0) {
            since = now;
            sweep_.start();
        }
    };
    note(call.callerSession, call.callerGoneSinceMs);
    note(call.calleeSession, call.calleeGoneSinceMs);
}

int CallBackend::endAbandoned() {
    const qint64 now = state_.clock().nowMs();
    int ended = 0;
    bool watching = false;
    for (auto& [id, call] : calls_) {
        if (call.state != QLatin1String("ACTIVE")) {
            continue;
        }
        bool abandoned = false;
        // The pair holds a pointer to the optional, so the reset below changes the call itself. A
        // party gone since 10000 ms is over the limit from 70000 ms on, unless a socket of its
        // session is back by that tick.
        for (auto [session, since] : {std::pair{call.callerSession, &call.callerGoneSinceMs},
                                      std::pair{call.calleeSession, &call.calleeGoneSinceMs}}) {
            if (since->has_value() && state_.events().sessionSocketCount(session) > 0) {
                since->reset();  // back in time
            }
            abandoned = abandoned || (since->has_value() && now - **since >= kPartyGoneLimitMs);
            watching = watching || since->has_value();
        }
        if (abandoned) {
            finish(call, "FAILED");
            pushEnded(call, 0);
            ++ended;
        }
    }
    // A call ended in this pass still counts as watched, so the timer runs once more, finds it
    // ENDED and then stops.
    if (!watching) {
        sweep_.stop();
    }
    return ended;
}

Reply CallBackend::start(qint64 me, qint64 session, const Json& body) {
    if (!config_.available) {
        return refusal(503, "CALLS_UNAVAILABLE");
    }
    if (!body.contains("roomId") || !body["roomId"].is_number_integer()) {
        return refusal(400, "INVALID_CALL");
    }
    const ChatRoomRecord* room = chats_.room(body["roomId"].get<qint64>());
    if (!room || !room->isActiveMember(me)) {
        return refusal(403, "NOT_A_MEMBER");
    }
    if (room->kind != QLatin1String("DIRECT")) {
        return refusal(400, "INVALID_CALL");
    }
    // Neither side of a block rings the other.
    if (isBlockedDirect(chats_.blocks(), *room)) {
        return refusal(403, "BLOCKED");
    }
    qint64 callee = 0;
    for (const ChatMemberRecord& member : room->members) {
        if (member.userId != me) {
            callee = member.userId;
        }
    }
    const auto peer = state_.users().find(callee);
    if (!peer || peer->deleted || peer->banned) {
        return refusal(410, "USER_GONE");
    }
    // Comes after the checks on the room and the peer, so those refusals win over BUSY.
    if (busy(me) || busy(callee)) {
        return refusal(409, "BUSY");
    }
    ServerCall call;
    call.id = QStringLiteral("call-%1").arg(nextId_++);
    call.roomId = room->id;
    call.callerId = me;
    call.calleeId = callee;
    // Anything but "VIDEO", a missing kind included, makes a voice call.
    const bool video = body.contains("kind") && body["kind"] == "VIDEO";
    call.kind = video ? QStringLiteral("VIDEO") : QStringLiteral("VOICE");
    call.createdAt = state_.clock().nowIso();
    call.callerSession = session;
    // The reference is to the record in the map, not to the local copy.
    ServerCall& stored = calls_[call.id] = call;
    state_.events().push(callee, Json{{"type", "call.ringing"}, {"call", callJson(stored)}});
    return jsonReply(200, Json{{"call", callJson(stored)}, {"ice", iceJson(me)}});
}

// Works in any state, ended included. The relay credentials are made anew, so their lifetime
// counts from this request.
Reply CallBackend::get(qint64 me, const QString& id) {
    const ServerCall* call = party(me, id);
    if (!call) {
        return refusal(404, "CALL_NOT_FOUND");
    }
    return jsonReply(200, Json{{"call", callJson(*call)}, {"ice", iceJson(me)}});
}

// The caller gets the same 404 as a stranger, as only the callee can answer.
Reply CallBackend::answer(qint64 me, qint64 session, const QString& id) {
    ServerCall* call = party(me, id);
    if (!call || call->calleeId != me) {
        return refusal(404, "CALL_NOT_FOUND");
    }
    if (call->state != QLatin1String("RINGING")) {
        return refusal(409, "CALL_STATE");
    }
    // State and session are set before notePartiesGone(), which skips calls that aren't ACTIVE,
    // and before the frame is built, so both parties see the answered call.
    call->state = QStringLiteral("ACTIVE");
    call->answeredAt = state_.clock().nowIso();
    call->answeredAtMs = state_.clock().nowMs();
    call->calleeSession = session;
    notePartiesGone(*call);  // the caller may have lost its socket while it rang
    const Json answered{{"type", "call.answered"}, {"call", callJson(*call)}};
    state_.events().push(call->callerId, answered);
    state_.events().pushExceptSession(me, session, answered);
    state_.events().pushExceptSession(
        me, session,
        Json{{"type", "call.ring_stop"},
             {"call", {{"id", call->id.toStdString()}, {"reason", "answered_elsewhere"}}}});
    return jsonReply(200, Json{{"call", callJson(*call)}, {"ice", iceJson(me)}});
}

Reply CallBackend::decline(qint64 me, qint64 session, const QString& id) {
    ServerCall* call = party(me, id);
    if (!call || call->calleeId != me) {
        return refusal(404, "CALL_NOT_FOUND");
    }
    if (call->state != QLatin1String("RINGING")) {
        return refusal(409, "CALL_STATE");
    }
    finish(*call, "DECLINED");
    pushEnded(*call, session);
    return jsonReply(200, Json{{"call", callJson(*call)}});
}

// Hanging up twice is harmless: an ended call keeps its first reason, pushes nothing and is
// returned with 200. While ringing, the reason depends on who hangs up.
Reply CallBackend::hangUp(qint64 me, qint64 session, const QString& id) {
    ServerCall* call = party(me, id);
    if (!call) {
        return refusal(404, "CALL_NOT_FOUND");
    }
    if (call->state == QLatin1String("RINGING")) {
        finish(*call, call->callerId == me ? "CANCELLED" : "DECLINED");
        pushEnded(*call, session);
    } else if (call->state == QLatin1String("ACTIVE")) {
        finish(*call, "HANGUP");
        pushEnded(*call, session);
    }
    return jsonReply(200, Json{{"call", callJson(*call)}});
}

void CallBackend::onSocketFrame(qint64 me, qint64 session, const Json& frame) {
    if (frame.value("type", "") != "call.signal" || !frame.contains("callId") ||
        !frame["callId"].is_string() || !frame.contains("signal") || !frame["signal"].is_string() ||
        !frame.contains("payload") || !frame["payload"].is_object()) {
        return;
    }
    ServerCall* call = party(me, QString::fromStdString(frame["callId"].get<std::string>()));
    if (!call || call->state == QLatin1String("ENDED")) {
        return;
    }
    // Counted after the checks above, so malformed frames and frames for ended calls don't use up
    // the number to drop.
    if (dropSignals_ > 0) {
        --dropSignals_;
        return;
    }
    // Only between the two parties: the caller's device and the device that answered.
    const bool fromCaller = me == call->callerId;
    // A call started without a session takes that of the caller's first signal to get this far, so
    // replies can go to one device.
    if (fromCaller && call->callerSession == 0) {
        call->callerSession = session;
    }
    const qint64 to = fromCaller ? call->calleeId : call->callerId;
    const qint64 toSession = fromCaller ? call->calleeSession : call->callerSession;
    const Json out{{"type", "call.signal"},
                   {"callId", frame["callId"]},
                   {"signal", frame["signal"]},
                   {"payload", frame["payload"]}};
    // The target session is fixed now, not at release: a frame held before the answer keeps
    // session 0 and later goes to the user as a whole.
    if (holding_) {
        held_.append(Held{to, toSession, out});
        return;
    }
    relay(to, toSession, out);
}

// Counts frames as they are sent on, so dropped ones never count and held ones count at release.
void CallBackend::relay(qint64 userId, qint64 session, const Json& frame) {
    ++relayed_;
    if (session != 0) {
        state_.events().pushToSession(userId, session, frame);
    } else {
        state_.events().push(userId, frame);
    }
}

void CallBackend::holdSignals(bool hold) {
    holding_ = hold;
    if (hold) {
        return;
    }
    // The queue is emptied before sending, so the loop runs over its own list and a later release
    // can't send the same frames again.
    const QList<Held> held = std::exchange(held_, {});
    for (const Held& h : held) {
        relay(h.userId, h.session, h.frame);
    }
}

}  // namespace orbelin::devserver
