/*
 * Drives each client socket from its first text to its close. A text is size-checked, parsed and
 * recorded, then goes to onAuth while the socket has no entry in users_, and to onFrame
 * afterwards. onFrame applies the requested faults, calls ChatState, and sends the outcome to the
 * room through the event registry; a ChatRefusal thrown on the way becomes an error frame for the
 * sending socket. users_ is what marks a socket as authenticated, so handlers that need a user id
 * run only after onAuth has filled it.
 */
#include "devserver/chat/chat_hub.h"

#include "devserver/chat/room_blocks.h"
#include "devserver/state/dev_state.h"

#include <QtWebSockets/QWebSocket>

namespace orbelin::devserver {

namespace {

// Compared with QString::size(), so the limit counts UTF-16 units, not bytes: 65536 units pass and
// 65537 are refused.
constexpr qsizetype kMaxFrame = 64 * 1024;

void sendFrame(QWebSocket* socket, const Json& frame) {
    socket->sendTextMessage(QString::fromStdString(frame.dump()));
}

}  // namespace

ChatHub::ChatHub(DevState& state, ChatState& chats, QObject* parent)
    : QObject(parent), state_(state), chats_(chats) {}

ChatHub::~ChatHub() = default;

void ChatHub::accept(QWebSocket* socket) {
    ++connections_;
    // Besides tying the socket's lifetime to the hub, this makes it a direct child, which is how
    // pingAll finds it.
    socket->setParent(this);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { onText(socket, text); });
    connect(socket, &QWebSocket::pong, this, [this, socket] { awaitingPong_.remove(socket); });
    // A socket that never authenticated has no entry in users_ and so changes no presence. For the
    // others, isOnline is asked after setOnline(false), because the user may have another socket
    // open; peers hear "offline" only if the user really is.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        awaitingPong_.remove(socket);
        if (users_.contains(socket)) {
            const qint64 userId = users_.take(socket);
            chats_.setOnline(userId, false);
            if (!chats_.isOnline(userId)) {
                pushPresence(userId, false);
            }
        }
        // The socket is still emitting this signal, so it must not be deleted until control is
        // back in the event loop.
        socket->deleteLater();
    });
}

int ChatHub::pingAll() {
    int pinged = 0;
    for (QWebSocket* socket : findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly)) {
        if (socket->state() == QAbstractSocket::ConnectedState) {
            // Marked before the ping goes out, so the pong handler finds the entry to remove.
            // Being a set, it holds a socket once even if it is pinged again before its pong.
            awaitingPong_.insert(socket);
            socket->ping();
            ++pinged;
        }
    }
    return pinged;
}

void ChatHub::onText(QWebSocket* socket, const QString& text) {
    if (text.size() > kMaxFrame) {
        sendError(socket, "BAD_FRAME", nullptr);
        return;
    }
    const std::optional<Json> frame = parseJsonObject(text.toUtf8());
    if (!frame || !frame->contains("type") || !(*frame)["type"].is_string()) {
        sendError(socket, "BAD_FRAME", nullptr);
        return;
    }
    // Recorded before the authentication check, so "auth" frames are in the list and reach the
    // observer too; oversized or unparsable texts are not.
    received_.append(*frame);
    if (receivedObserver_) {
        receivedObserver_(*frame);
    }
    if (!users_.contains(socket)) {
        onAuth(socket, *frame);
        return;
    }
    onFrame(socket, users_.value(socket), *frame);
}

void ChatHub::onAuth(QWebSocket* socket, const Json& frame) {
    // Anything but a well-formed "auth" closes the socket. Codes 4000 to 4999 are left to
    // applications by the WebSocket standard and have no Qt enumerator, hence the cast.
    if (frame["type"] != "auth" || !frame.contains("token") || !frame["token"].is_string()) {
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(4401),
                      QStringLiteral("auth first"));
        return;
    }
    // users_ stays untouched, so the socket remains open but unauthenticated, and its next frame
    // arrives here again.
    if (faults_.silentAuth) {
        return;
    }
    // Counts down per "auth" frame: with 2, the next two are closed with refuseAuthCode and the
    // third is checked normally.
    if (faults_.refuseAuthCount > 0) {
        --faults_.refuseAuthCount;
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(faults_.refuseAuthCode),
                      QStringLiteral("refused"));
        return;
    }
    const auto session = state_.sessions().findByAccessToken(toQString(frame["token"]));
    // An ended session is treated like an unknown token, so both close with 4401.
    const auto user =
        session && !session->ended ? state_.users().find(session->userId) : std::nullopt;
    if (!user) {
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(4401),
                      QStringLiteral("bad token"));
        return;
    }
    if (user->banned || user->deleted) {
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(4403), QStringLiteral("closed"));
        return;
    }
    users_.insert(socket, user->id);
    ++authenticated_;
    state_.events().add(socket, user->id, session->id);
    // Read before setOnline, which would otherwise hide the change; a second device of a user
    // already online then announces nothing.
    const bool wasOnline = chats_.isOnline(user->id);
    chats_.setOnline(user->id, true);
    sendFrame(socket, Json{{"type", "ready"}});
    if (!wasOnline) {
        pushPresence(user->id, true);
    }
}

void ChatHub::sendError(QWebSocket* socket, const char* code, const Json& clientId) {
    Json frame{{"type", "error"}, {"code", code}};
    // Callers without an id pass nullptr, which becomes a JSON null and leaves the key out.
    if (clientId.is_string()) {
        frame["clientId"] = clientId;
    }
    sendFrame(socket, frame);
}

void ChatHub::pushToRoom(const ChatRoomRecord& room, const std::function<Json(qint64)>& frame,
                         std::optional<qint64> exceptUser) {
    for (const ChatMemberRecord& member : room.members) {
        // An empty exceptUser equals no user id, so by default nobody but members who left is
        // skipped.
        if (member.left || member.userId == exceptUser) {
            continue;
        }
        // The frame is built per viewer, so members with no socket are passed over before that
        // work is done.
        if (state_.events().socketCount(member.userId) > 0) {
            state_.events().push(member.userId, frame(member.userId));
        }
    }
}

void ChatHub::pushMessage(const ChatRoomRecord& room, const ChatMessageRecord& message) {
    pushToRoom(room, [&](qint64 viewer) {
        Json frame = chats_.messageJson(message, viewer);
        frame["type"] = "message";
        frame["roomId"] = room.id;
        // A thread reply also carries its root's summary, built for this viewer because unread and
        // following differ from person to person.
        if (message.threadRootId) {
            ChatRoomRecord* r = chats_.room(room.id);
            frame["rootThread"] =
                chats_.threadJson(chats_.message(*r, *message.threadRootId), viewer);
        }
        return frame;
    });
}

void ChatHub::pushPresence(qint64 userId, bool online) {
    // A set, so that someone who shares several rooms with the user gets one presence frame, not
    // one per room.
    std::set<qint64> peers;
    for (const qint64 roomId : chats_.roomsOf(userId)) {
        for (const ChatMemberRecord& m : chats_.room(roomId)->members) {
            if (m.userId != userId) {
                peers.insert(m.userId);
            }
        }
    }
    Json frame{{"type", "presence"}, {"userId", userId}, {"online", online}};
    if (!online) {
        frame["lastSeenAt"] = toStd(chats_.now());
    }
    for (const qint64 peer : peers) {
        state_.events().push(peer, frame);
    }
}

void ChatHub::onFrame(QWebSocket* socket, qint64 userId, const Json& frame) {
    const std::string& type = frame["type"].get_ref<const std::string&>();
    const Json clientId = frame.value("clientId", Json(nullptr));
    // rfind with position 0 is a prefix test. With no handler set, a "call." frame goes on through
    // the checks below and, unless a fault takes it, ends as BAD_FRAME.
    if (type.rfind("call.", 0) == 0 && callFrames_) {
        callFrames_(userId, state_.events().sessionOf(socket), frame);
        return;
    }
    // Faults act before ChatState is called, so a frame they consume changes no room. An entry for
    // "send" here also comes ahead of the two send faults below.
    if (const auto fault = faults_.typeErrors.find(type);
        fault != faults_.typeErrors.end() && fault->second.count > 0) {
        --fault->second.count;
        const QByteArray code = fault->second.code.toUtf8();
        if (!code.isEmpty()) {  // an empty code swallows the frame
            sendError(socket, code.constData(),
                      fault->second.withClientId ? clientId : Json(nullptr));
        }
        return;
    }
    try {
        if (type == "send") {
            if (faults_.dropSendCount > 0) {
                --faults_.dropSendCount;
                return;
            }
            if (faults_.sendErrorCount > 0 && faults_.sendErrorCode) {
                --faults_.sendErrorCount;
                const QByteArray code = faults_.sendErrorCode->toUtf8();
                sendError(socket, code.constData(), clientId);
                return;
            }
            const ChatState::Sent sent = chats_.send(userId, frame);
            ChatRoomRecord* room = chats_.room(sent.message->roomId);
            if (sent.fresh) {
                pushMessage(*room, *sent.message);
            } else {
                // A send that is not fresh was already delivered to the room, so the stored
                // message is echoed to this socket alone.
                Json echo = chats_.messageJson(*sent.message, userId);
                echo["type"] = "message";
                echo["roomId"] = room->id;
                sendFrame(socket, echo);
            }
        } else if (type == "edit") {
            if (!frame.contains("roomId") || !frame["roomId"].is_number_integer() ||
                !frame.contains("messageId") || !frame["messageId"].is_string() ||
                !frame.contains("text") || !frame["text"].is_string()) {
                throw ChatRefusal(400, "BAD_FRAME");
            }
            // Entries that are not integers are skipped rather than refused, and a missing list
            // means no mentions.
            std::vector<qint64> mentions;
            if (frame.contains("mentions") && frame["mentions"].is_array()) {
                for (const Json& id : frame["mentions"]) {
                    if (id.is_number_integer()) {
                        mentions.push_back(id.get<qint64>());
                    }
                }
            }
            const qint64 roomId = frame["roomId"].get<qint64>();
            ChatMessageRecord& m = chats_.edit(userId, roomId, toQString(frame["messageId"]),
                                               toQString(frame["text"]), mentions);
            const ChatRoomRecord* room = chats_.room(roomId);
            // The editor is not excluded: all their sockets get the frame, and only their copy has
            // clientId. The text and editedAt are dereferenced, so both must be set once edit
            // returns.
            pushToRoom(*room, [&](qint64 viewer) {
                Json out{{"type", "edited"},         {"roomId", roomId},
                         {"messageId", toStd(m.id)}, {"text", toStd(*m.text)},
                         {"mentions", m.mentions},   {"editedAt", toStd(*m.editedAt)}};
                if (viewer == userId) {
                    out["clientId"] = clientId;
                }
                return out;
            });
        } else if (type == "read") {
            if (!frame.contains("roomId") || !frame["roomId"].is_number_integer() ||
                !frame.contains("seq") || !frame["seq"].is_number_integer()) {
                throw ChatRefusal(400, "BAD_FRAME");
            }
            const qint64 roomId = frame["roomId"].get<qint64>();
            // The position sent out is the one markRead returns, not the one the client asked for.
            const qint64 seq = chats_.markRead(userId, roomId, frame["seq"].get<qint64>());
            const Json read{{"type", "read"}, {"roomId", roomId}, {"seq", seq}, {"userId", userId}};
            const ChatRoomRecord& room = *chats_.room(roomId);
            // Across a block only the reader's own devices learn of it.
            if (isBlockedDirect(chats_.blocks(), room)) {
                state_.events().push(userId, read);
            } else {
                pushToRoom(room, [&](qint64) { return read; });
            }
        } else if (type == "typing") {
            if (!frame.contains("roomId") || !frame["roomId"].is_number_integer()) {
                throw ChatRefusal(400, "BAD_FRAME");
            }
            const qint64 roomId = frame["roomId"].get<qint64>();
            const ChatRoomRecord& room = chats_.roomOf(roomId, userId);
            if (isBlockedDirect(chats_.blocks(), room)) {
                return;  // typing is no write: dropped without an error frame
            }
            // Excluding by user id silences all the typist's own devices, not just this socket.
            pushToRoom(
                room,
                [&](qint64) {
                    return Json{{"type", "typing"}, {"roomId", roomId}, {"userId", userId}};
                },
                userId);
        } else {
            // A repeated "auth" on an authenticated socket ends here too.
            throw ChatRefusal(400, "BAD_FRAME");
        }
    } catch (const ChatRefusal& refusal) {
        sendError(socket, refusal.code(), clientId);
    }
}

}  // namespace orbelin::devserver
