/*
 * Decides which call controls a room shows from the room record, the port's current answers and
 * whether a call is under way. The functions keep no state, so their results must be computed
 * again after changed() or a change of the room. The deciding functions accept a null port and
 * then show or enable nothing, while runCallAgain acts at once and relies on callAgainOf having
 * been asked first.
 */
#include "features/chats/room/calls/room_call_port.h"

namespace orbelin::chats {

const core::Provider<RoomCallPort> roomCallPortProvider{
    "roomCallPort", [](core::Ref&) -> std::shared_ptr<RoomCallPort> {
        return nullptr;
    }};

calls::CallPeer callPeerOf(const PeerUser& peer) {
    calls::CallPeer out;
    out.id = peer.id;
    out.displayName = peer.displayName;
    if (peer.avatar) {
        out.avatarUrl = peer.avatar->url;
    }
    out.deleted = false;
    return out;
}

namespace {

// Shared by the header buttons and the call card, so both turn away the same peers.
bool directCallable(const ChatRoom& room) {
    return room.kind == ChatKind::direct && room.peer && !room.peer->deleted && !room.blocked;
}

}  // namespace

std::optional<LiveGroupCall> liveGroupCallOf(const ChatRoom& room, const RoomCallPort* port) {
    if (!port || !port->groupCallsAvailable() || room.kind == ChatKind::direct ||
        room.isNonMember()) {
        return std::nullopt;
    }
    return port->liveGroupCall(room.id);
}

bool directCallButtonsEnabled(const ChatRoom& room, const RoomCallPort* port, bool callActive) {
    return port && port->directCallsAvailable() && directCallable(room) && !callActive;
}

GroupCallButtonsView groupCallButtonsOf(const ChatRoom& room, const RoomCallPort* port,
                                        bool callActive) {
    GroupCallButtonsView v;
    // Only ChatKind::group passes here and in the banner, while liveGroupCallOf turns away just
    // direct rooms.
    if (room.kind != ChatKind::group || !port || !port->groupCallsAvailable() ||
        room.isNonMember()) {
        return v;
    }
    v.live = liveGroupCallOf(room, port);
    if (!v.live) {
        v.shown = GroupCallButtonsView::Shown::start;
        v.enabled = !callActive;
    } else {
        v.shown = GroupCallButtonsView::Shown::join;
        // A full call still shows its join button, but disabled.
        v.enabled = !callActive && !v.live->isFull();
    }
    return v;
}

GroupCallBannerView groupCallBannerOf(const ChatRoom& room, const RoomCallPort* port,
                                      bool callActive) {
    GroupCallBannerView v;
    if (room.kind != ChatKind::group) {
        return v;
    }
    const std::optional<LiveGroupCall> live = liveGroupCallOf(room, port);
    if (!live) {
        return v;
    }
    v.shown = true;
    v.live = *live;
    // The port is not null here, since liveGroupCallOf gives none without one. An unset id never
    // equals a call id, so mine stays false when the user is in no group call.
    v.mine = port->myGroupCallId() == live->callId;
    // Tested before fullness, so a full call the user is in still offers the way back, whatever
    // callActive says.
    if (v.mine) {
        if (port->groupCallScreenHidden()) {
            v.action = GroupCallBannerView::Action::returnToCall;
            v.actionEnabled = true;
        }
    } else if (live->isFull()) {
        v.full = true;
    } else {
        v.action = GroupCallBannerView::Action::join;
        v.actionEnabled = !callActive;
    }
    return v;
}

CallAgainView callAgainOf(const ChatRoom& room, const CallEvent& call, const RoomCallPort* port,
                          bool callActive) {
    CallAgainView v;
    // Any string other than "VIDEO" counts as voice. runCallAgain repeats this rule, and the two
    // must agree or the button would show one kind and start the other.
    v.kind = call.kind == QLatin1String("VIDEO") ? calls::CallKind::video : calls::CallKind::voice;
    if (!port) {
        return v;
    }
    if (room.kind != ChatKind::direct) {
        v.shown = port->groupCallsAvailable() && !room.isNonMember() &&
                  !port->liveGroupCall(room.id).has_value();
    } else {
        v.shown = port->directCallsAvailable() && directCallable(room);
    }
    v.enabled = v.shown && !callActive;
    return v;
}

void runCallAgain(const ChatRoom& room, const CallEvent& call, RoomCallPort& port) {
    const calls::CallKind kind =
        call.kind == QLatin1String("VIDEO") ? calls::CallKind::video : calls::CallKind::voice;
    if (room.kind != ChatKind::direct) {
        port.startGroupCall(room.id, kind);
    } else if (room.peer) {
        port.startDirectCall(kind, callPeerOf(*room.peer), room.id);
    }
}

}  // namespace orbelin::chats
