/*
 * Registers four POST routes under /test/chats/ that turn a JSON body into calls on one
 * ChatControls. Each handler keeps that object by reference, so it must outlive the router. The
 * handlers are wrapped by chatControl, which hands them the body read by controlBody and turns a
 * ChatRefusal into an error reply. Other exceptions, such as those for malformed fields, pass on
 * to control().
 */
#include "devserver/routes/chat_test_routes.h"

#include "devserver/controls/chat_controls.h"
#include "devserver/routes/test_body.h"

namespace orbelin::devserver {

namespace {

// An absent list gives an empty vector, but a null is not an array and is refused. Order and
// duplicates are kept, so [3, 3, 5] gives three entries, while 5.0 is refused as not being an
// integer.
std::vector<qint64> members(const Json& body) {
    std::vector<qint64> out;
    if (body.contains("members")) {
        if (!body["members"].is_array()) {
            throw invalidControl("members must be a list");
        }
        for (const Json& id : body["members"]) {
            if (!id.is_number_integer()) {
                throw invalidControl("members must be user ids");
            }
            out.push_back(id.get<qint64>());
        }
    }
    return out;
}

// A refused chat action answers with its own code.
template <typename Handler>
RouteHandler chatControl(Handler handler) {
    // The handler is captured by copy because the returned route runs long after this call has
    // ended.
    return control([handler](const RouteRequest& request) {
        try {
            return handler(controlBody(request));
        } catch (const ChatRefusal& refusal) {
            return errorReply(refusal.status(), refusal.code(),
                              QString::fromLatin1(refusal.code()));
        }
    });
}

}  // namespace

void addChatTestRoutes(Router& router, ChatControls& chats) {
    router.add(QStringLiteral("POST"), QStringLiteral("/test/chats/rooms"),
               chatControl([&chats](const Json& body) {
                   const QString kind = optionalText(body, "kind");
                   const qint64 owner = requiredInt(body, "ownerId");
                   qint64 id = 0;
                   if (kind == QLatin1String("GROUP")) {
                       id = chats.createGroup(optionalText(body, "name"), owner, members(body));
                   } else if (kind == QLatin1String("CHANNEL")) {
                       id = chats.createChannel(optionalText(body, "name"), owner, members(body));
                   } else {
                       // Every kind other than exactly GROUP or CHANNEL ends here, including a
                       // missing or lower-case one, and peerId is then required.
                       id = chats.openDirect(owner, requiredInt(body, "peerId"));
                   }
                   return jsonReply(200, Json{{"roomId", id}});
               }));
    router.add(QStringLiteral("POST"), QStringLiteral("/test/chats/messages"),
               chatControl([&chats](const Json& body) {
                   // An empty root id counts the same as an absent one, and the message is posted
                   // without a thread root.
                   const QString root = optionalText(body, "threadRootId");
                   const QString id =
                       chats.post(requiredInt(body, "userId"), requiredInt(body, "roomId"),
                                  requiredText(body, "text"),
                                  root.isEmpty() ? std::nullopt : std::optional<QString>(root));
                   return jsonReply(200, Json{{"id", toStd(id)}});
               }));
    router.add(QStringLiteral("POST"), QStringLiteral("/test/chats/close-sockets"),
               chatControl([&chats](const Json& body) {
                   chats.closeSockets(requiredInt(body, "userId"),
                                      static_cast<int>(requiredInt(body, "code")));
                   return okReply();
               }));
    router.add(
        QStringLiteral("POST"), QStringLiteral("/test/chats/socket-faults"),
        chatControl([&chats](const Json& body) {
            ChatSocketFaults& faults = chats.socketFaults();
            // Every call writes all six fields, so whatever the body leaves out goes back to its
            // default. A body of {"dropSendCount": 2} therefore also ends an earlier
            // refuseAuthCount.
            faults.refuseAuthCount = static_cast<int>(optionalInt(body, "refuseAuthCount", 0));
            faults.refuseAuthCode = static_cast<int>(optionalInt(body, "refuseAuthCode", 4401));
            faults.silentAuth = optionalBool(body, "silentAuth", false);
            faults.dropSendCount = static_cast<int>(optionalInt(body, "dropSendCount", 0));
            const QString code = optionalText(body, "sendErrorCode");
            faults.sendErrorCode = code.isEmpty() ? std::nullopt : std::optional<QString>(code);
            faults.sendErrorCount = static_cast<int>(optionalInt(body, "sendErrorCount", 0));
            return okReply();
        }));
}

}  // namespace orbelin::devserver
