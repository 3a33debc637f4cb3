#pragma once

// The calls as the conversation screen sees them, standing in for the call controllers
// (the group call controller does not exist here): which controllers "exist", the live
// group calls, and the calls started, joined or shown.
#include "features/chats/room/calls/room_call_port.h"

#include <map>
#include <vector>

namespace orbelin::test {

class FakeRoomCallPort : public chats::RoomCallPort {
public:
    struct Started {
        calls::CallKind kind = calls::CallKind::voice;
        qint64 roomId = 0;
        std::optional<calls::CallPeer> peer;  // one-to-one only
        QString joinedCallId;                 // joins only
    };

    bool direct = true;
    bool groups = true;
    std::map<qint64, chats::LiveGroupCall> live;
    std::optional<QString> myCall;
    bool screenHidden = false;
    std::vector<Started> started;
    int screensShown = 0;

    void changedNow() { Q_EMIT changed(); }

    bool directCallsAvailable() const override { return direct; }
    void startDirectCall(calls::CallKind kind, calls::CallPeer peer, qint64 roomId) override {
        started.push_back({kind, roomId, std::move(peer), {}});
    }
    bool groupCallsAvailable() const override { return groups; }
    std::optional<chats::LiveGroupCall> liveGroupCall(qint64 roomId) const override {
        const auto it = live.find(roomId);
        return it == live.end() ? std::nullopt : std::optional(it->second);
    }
    void startGroupCall(qint64 roomId, calls::CallKind kind) override {
        started.push_back({kind, roomId, std::nullopt, {}});
    }
    void joinLiveGroupCall(const QString& callId, calls::CallKind kind) override {
        started.push_back({kind, 0, std::nullopt, callId});
    }
    std::optional<QString> myGroupCallId() const override { return myCall; }
    bool groupCallScreenHidden() const override { return screenHidden; }
    void showGroupCallScreen() override { ++screensShown; }
};

}  // namespace orbelin::test
