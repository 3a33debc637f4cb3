#pragma once

#include "core/runtime/provider.h"
#include "features/calls/records/call_enums.h"
#include "features/calls/records/call_record.h"
#include "features/calls/records/live_group_call.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/records/message_parts.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <optional>

namespace orbelin::chats {

using calls::LiveGroupCall;

// What the conversation screen asks of the calls: whether calls can be placed, starting and
// joining them, and the live group calls. The composition root provides the one backed by
// the call controllers; without one the room offers no call. Each part without its
// controller keeps the default (not available). changed(): anything here may read
// differently (a controller came or went, a live call changed).
class RoomCallPort : public QObject {
    Q_OBJECT
public:
    explicit RoomCallPort(QObject* parent = nullptr) : QObject(parent) {}

    // One-to-one calls: a call controller exists.
    virtual bool directCallsAvailable() const { return false; }
    virtual void startDirectCall(calls::CallKind kind, calls::CallPeer peer, qint64 roomId) {
        (void)kind;
        (void)peer;
        (void)roomId;
    }

    // Group calls: a group call controller exists.
    virtual bool groupCallsAvailable() const { return false; }
    // The room's entry among the live group calls (membership is checked by the room).
    virtual std::optional<LiveGroupCall> liveGroupCall(qint64 roomId) const {
        (void)roomId;
        return std::nullopt;
    }
    virtual void startGroupCall(qint64 roomId, calls::CallKind kind) {
        (void)roomId;
        (void)kind;
    }
    virtual void joinLiveGroupCall(const QString& callId, calls::CallKind kind) {
        (void)callId;
        (void)kind;
    }
    // The id of the group call the user is joining or in, or none.
    virtual std::optional<QString> myGroupCallId() const { return std::nullopt; }
    // The user's group call screen is hidden (the banner then offers to return to it).
    virtual bool groupCallScreenHidden() const { return false; }
    virtual void showGroupCallScreen() {}

Q_SIGNALS:
    void changed();
};

// None by default: the room shows its call controls disabled (or not at all for groups).
extern const core::Provider<RoomCallPort> roomCallPortProvider;

// The peer of a direct room as a call is placed to it.
calls::CallPeer callPeerOf(const PeerUser& peer);

// The room's live group call: none without group calls, a live call or membership.
std::optional<LiveGroupCall> liveGroupCallOf(const ChatRoom& room, const RoomCallPort* port);

// The voice and video buttons of a direct room: enabled only with a call controller, a
// peer that is not deleted, no block either way and no call under way.
bool directCallButtonsEnabled(const ChatRoom& room, const RoomCallPort* port, bool callActive);

// The group room's header buttons.
struct GroupCallButtonsView {
    enum class Shown { none, start, join } shown = Shown::none;
    bool enabled = false;
    std::optional<LiveGroupCall> live;  // for join
};
GroupCallButtonsView groupCallButtonsOf(const ChatRoom& room, const RoomCallPort* port,
                                        bool callActive);

// The live-call banner under a group's header.
struct GroupCallBannerView {
    bool shown = false;
    LiveGroupCall live;
    bool mine = false;  // the user is joining or in this call
    enum class Action { none, join, returnToCall } action = Action::none;
    bool actionEnabled = false;
    bool full = false;
};
GroupCallBannerView groupCallBannerOf(const ChatRoom& room, const RoomCallPort* port,
                                      bool callActive);

// The "Call back" / "Call again" button of a call card.
struct CallAgainView {
    bool shown = false;
    bool enabled = false;  // false: shown disabled (a call is under way)
    calls::CallKind kind = calls::CallKind::voice;
};
CallAgainView callAgainOf(const ChatRoom& room, const CallEvent& call, const RoomCallPort* port,
                          bool callActive);
// Runs the card's action (only when callAgainOf says enabled).
void runCallAgain(const ChatRoom& room, const CallEvent& call, RoomCallPort& port);

}  // namespace orbelin::chats
