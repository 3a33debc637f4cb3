#pragma once

#include "devserver/http/reply.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <map>
#include <optional>

namespace orbelin::devserver {

class ChatState;
class DevState;

struct ServerCall {
    QString id;
    qint64 roomId = 0;
    qint64 callerId = 0;
    qint64 calleeId = 0;
    QString kind = QStringLiteral("VOICE");
    QString state = QStringLiteral("RINGING");
    std::optional<QString> endReason;
    QString createdAt;
    std::optional<QString> answeredAt;
    std::optional<QString> endedAt;
    qint64 answeredAtMs = 0;
    qint64 durationS = 0;
    qint64 callerSession = 0;
    qint64 calleeSession = 0;  // the device that answered; 0 while ringing
    // Since when a party's session has had no socket, while the call is active.
    std::optional<qint64> callerGoneSinceMs;
    std::optional<qint64> calleeGoneSinceMs;
};

// What the server hands out as relay settings and how its call side misbehaves on request.
struct CallServerConfig {
    bool available = true;                   // false: POST /v1/calls answers 503 CALLS_UNAVAILABLE
    bool iceNull = false;                    // answers carry "ice": null
    QString policy = QStringLiteral("all");  // or "relay"
    QStringList turnUrls;                    // "turn:127.0.0.1:<port>?transport=udp"
    QString turnSecret;                      // coturn's --static-auth-secret
    int ttlSeconds = 600;
};

// One-to-one calls: their states, the frames to the right devices, the signal relay between
// the two parties, time-limited TURN credentials, and lost or held signal frames on demand.
class CallBackend {
public:
    // How long an active call outlives a party's session without a socket: a client gives up
    // connecting a call after as long.
    static constexpr qint64 kPartyGoneLimitMs = 60000;

    CallBackend(DevState& state, ChatState& chats);

    CallServerConfig& config() { return config_; }
    // The next N "call.signal" frames from clients are swallowed.
    void dropSignals(int count) { dropSignals_ = count; }
    // While held, relayed frames wait; release sends them in order.
    void holdSignals(bool hold);
    int relayedSignals() const { return relayed_; }
    const ServerCall* find(const QString& id) const;
    std::vector<ServerCall> calls() const;
    // Every ringing or active call ends as the server would end it ("FAILED").
    int endAll();
    // Active calls one of whose parties has had no socket for kPartyGoneLimitMs end "FAILED",
    // told to the other party; how many. A timer runs it each second while a party is gone.
    int endAbandoned();

    // Routes (me = the caller of the request, session = its session).
    Reply start(qint64 me, qint64 session, const Json& body);
    Reply get(qint64 me, const QString& id);
    Reply answer(qint64 me, qint64 session, const QString& id);
    Reply decline(qint64 me, qint64 session, const QString& id);
    Reply hangUp(qint64 me, qint64 session, const QString& id);
    // A "call.*" frame from a client socket.
    void onSocketFrame(qint64 me, qint64 session, const Json& frame);

    Json callJson(const ServerCall& call) const;
    Json iceJson(qint64 userId) const;

private:
    struct Held {
        qint64 userId;
        qint64 session;
        Json frame;
    };

    ServerCall* party(qint64 me, const QString& id);
    bool busy(qint64 userId) const;
    void finish(ServerCall& call, const char* reason);
    void pushEnded(const ServerCall& call, qint64 exceptSession);
    void relay(qint64 userId, qint64 session, const Json& frame);
    void notePartiesGone(ServerCall& call);

    DevState& state_;
    ChatState& chats_;
    CallServerConfig config_;
    std::map<QString, ServerCall> calls_;
    qint64 nextId_ = 1;
    int dropSignals_ = 0;
    bool holding_ = false;
    QList<Held> held_;
    int relayed_ = 0;
    QTimer sweep_;
};

}  // namespace orbelin::devserver
